#pragma once

// Checks the path UUID of the two operations that take one; the others forward.

#include <string_view>
#include <vector>

#include "routes/notifications/services.h"

namespace norvessa::routes::notifications {

class NotificationController {
 public:
  explicit NotificationController(NotificationService& service) : service_(&service) {}

  APIResponse<std::vector<Notification>> ListNotifications() {
    return service_->ListNotifications();
  }
  APIResponse<UnreadCountResponse> CountUnreadNotifications() { return service_->CountUnread(); }
  APIResponse<Notification> MarkNotificationRead(std::string_view uuid);
  APIResponse<bool> MarkAllNotificationsRead() { return service_->MarkAllRead(); }
  APIResponse<Notification> DismissNotification(std::string_view uuid);

 private:
  NotificationService* service_;
};

NotificationController NewNotificationController(NotificationService& service);

}  // namespace norvessa::routes::notifications
