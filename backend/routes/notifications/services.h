#pragma once

// The notification inbox over the query layer: the user operations (each one statement on
// the pool, answering an envelope) and the create-once insert that the scanner raises with.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/notifications.h"
#include "core/database/pool.h"
#include "routes/notifications/types.h"

namespace norvessa::routes::notifications {

inline constexpr std::int64_t kListLimit = 50;

class NotificationService {
 public:
  explicit NotificationService(database::Pool& pool) : pool_(&pool) {}

  // The new notification and true; nothing and false when the trigger was raised before
  // (dismissed rows included); an error for any other failure.
  Result<std::pair<std::optional<Notification>, bool>> CreateIfNotExists(
      const CreateNotificationParams& params);

  APIResponse<std::vector<Notification>> ListNotifications();
  APIResponse<UnreadCountResponse> CountUnread();
  APIResponse<Notification> MarkRead(std::string_view uuid);
  APIResponse<bool> MarkAllRead();
  APIResponse<Notification> Dismiss(std::string_view uuid);

 private:
  database::Pool* pool_;
};

NotificationService NewNotificationService(database::Pool& pool);

Notification toNotification(const models::Notification& row);

}  // namespace norvessa::routes::notifications
