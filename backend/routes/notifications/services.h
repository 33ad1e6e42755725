#pragma once

// The notification inbox over the query layer: the user operations (each one statement on
// the pool, answering an envelope), the create-once insert that the scanner raises with, and
// the finders of the scanner's passes. The scanner's operations are virtual so that a test
// can step between a finder and what follows it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/broadcast/broadcast.h"
#include "core/database/models/notifications.h"
#include "core/database/models/payments.h"
#include "core/database/pool.h"
#include "routes/notifications/types.h"

namespace norvessa::routes::notifications {

inline constexpr std::int64_t kListLimit = 50;

class NotificationService {
 public:
  explicit NotificationService(database::Pool& pool) : pool_(&pool) {}
  virtual ~NotificationService() = default;

  // The new notification and true; nothing and false when the trigger was raised before
  // (dismissed rows included); an error for any other failure.
  virtual Result<std::pair<std::optional<Notification>, bool>> CreateIfNotExists(
      const CreateNotificationParams& params);
  // The same for several triggers in one write transaction: for each, in order, the new
  // notification or nothing when it was raised before. Any failure undoes the whole batch
  // and answers the error, so that the caller can raise its rows one by one instead.
  virtual Result<std::vector<std::optional<Notification>>> CreateManyIfNotExists(
      std::span<const CreateNotificationParams> batch);

  // ---- the scanner's finders; cut-offs are instants, except the follow-ups' day ----
  // The keys of every notification raised so far, dismissed ones included.
  virtual Result<std::vector<std::string>> ListRaisedKeys();
  virtual Result<std::vector<models::ListOverdueScheduledAppointmentsRow>>
  FindOverdueAppointments(std::string_view cutoff);
  virtual Result<std::vector<models::ListOverdueFollowUpsRow>> FindOverdueFollowUps(
      std::string_view cutoff_day);
  virtual Result<std::vector<models::ListOverdueLabResultsRow>> FindOverdueLabResults(
      std::string_view cutoff);
  virtual Result<std::vector<models::ListPaymentsWithStaleStatusRow>>
  FindPaymentsWithStaleStatus();
  // Recomputes the payment's status by the payment service's rule and gives the status the
  // payment holds afterwards, read in the same write transaction: a payment cancelled or
  // refunded meanwhile is left alone and answers that status.
  virtual Result<std::string> RecomputeStalePaymentStatus(std::string_view payment_uuid);
  // Announces the payment to the stations as any change of it is (the whole reloaded bill as
  // "payment:upsert"), so open payment sheets and day boards show a corrected status.
  virtual void AnnouncePayment(broadcast::Broadcaster& broadcaster, std::string_view payment_uuid);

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
