#include "routes/notifications/services.h"

#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "core/helpers/nullable.h"
#include "core/helpers/response.h"
#include "routes/payments/broadcast.h"
#include "routes/payments/services.h"

namespace norvessa::routes::notifications {

Notification toNotification(const models::Notification& row) {
  Notification n;
  n.uuid = row.Uuid;
  n.type = row.Type;
  n.severity = row.Severity;
  n.patient_uuid = helpers::NullStringToPtr(row.PatientUuid);
  n.patient_name = helpers::NullStringToPtr(row.PatientName);
  n.occurred_at = helpers::NullStringToPtr(row.OccurredAt);
  n.detail = helpers::NullStringToPtr(row.Detail);
  n.entity_type = helpers::NullStringToPtr(row.EntityType);
  n.entity_uuid = helpers::NullStringToPtr(row.EntityUuid);
  n.is_read = row.IsRead == 1;
  n.read_at = helpers::NullStringToPtr(row.ReadAt);
  n.created_at = row.CreatedAt;
  return n;
}

namespace {

// A new row for the trigger, under a UUID of its own.
models::CreateNotificationIfNotExistsParams InsertParams(const CreateNotificationParams& params) {
  return {
      .Uuid = helpers::GenerateUUID(),
      .Type = params.Type,
      .Severity = params.Severity,
      .PatientUuid = helpers::ToNullString(params.PatientUUID),
      .PatientName = helpers::ToNullString(params.PatientName),
      .OccurredAt = helpers::ToNullString(params.OccurredAt),
      .Detail = helpers::ToNullString(params.Detail),
      .EntityType = helpers::ToNullString(params.EntityType),
      .EntityUuid = helpers::ToNullString(params.EntityUUID),
      .DedupeKey = params.DedupeKey,
  };
}

}  // namespace

Result<std::pair<std::optional<Notification>, bool>> NotificationService::CreateIfNotExists(
    const CreateNotificationParams& params) {
  models::Queries q(*pool_);
  auto row = q.CreateNotificationIfNotExists(InsertParams(params));
  if (!row) {
    if (IsNoRows(row.error())) return std::pair<std::optional<Notification>, bool>{};
    return Fail(row.error());
  }
  return std::pair<std::optional<Notification>, bool>{toNotification(*row), true};
}

Result<std::vector<std::optional<Notification>>> NotificationService::CreateManyIfNotExists(
    std::span<const CreateNotificationParams> batch) {
  // One commit for the batch instead of one a row: a commit is what a row costs.
  NV_ASSIGN_OR_RETURN(database::Tx tx, pool_->BeginImmediate());
  models::Queries q(tx);
  std::vector<std::optional<Notification>> out;
  out.reserve(batch.size());
  for (const auto& params : batch) {
    auto row = q.CreateNotificationIfNotExists(InsertParams(params));
    if (row) {
      out.emplace_back(toNotification(*row));
    } else if (IsNoRows(row.error())) {
      out.emplace_back();
    } else {
      return Fail(row.error());  // the transaction rolls back as it goes
    }
  }
  NV_RETURN_IF_ERROR(tx.Commit());
  return out;
}

Result<std::vector<std::string>> NotificationService::ListRaisedKeys() {
  models::Queries q(*pool_);
  return q.ListNotificationDedupeKeys();
}

Result<std::vector<models::ListOverdueScheduledAppointmentsRow>>
NotificationService::FindOverdueAppointments(std::string_view cutoff) {
  models::Queries q(*pool_);
  return q.ListOverdueScheduledAppointments(cutoff);
}

Result<std::vector<models::ListOverdueFollowUpsRow>> NotificationService::FindOverdueFollowUps(
    std::string_view cutoff_day) {
  models::Queries q(*pool_);
  return q.ListOverdueFollowUps(cutoff_day);
}

Result<std::vector<models::ListOverdueLabResultsRow>> NotificationService::FindOverdueLabResults(
    std::string_view cutoff) {
  models::Queries q(*pool_);
  return q.ListOverdueLabResults(cutoff);
}

Result<std::vector<models::ListPaymentsWithStaleStatusRow>>
NotificationService::FindPaymentsWithStaleStatus() {
  models::Queries q(*pool_);
  return q.ListPaymentsWithStaleStatus();
}

Result<std::string> NotificationService::RecomputeStalePaymentStatus(
    std::string_view payment_uuid) {
  NV_ASSIGN_OR_RETURN(database::Tx tx, pool_->BeginImmediate());
  models::Queries q(tx);
  payments::PaymentService billing(*pool_);
  NV_RETURN_IF_ERROR(billing.RecomputeStatusInTx(q, payment_uuid));
  NV_ASSIGN_OR_RETURN(models::Payment payment, q.GetPaymentByUUID(payment_uuid));
  NV_RETURN_IF_ERROR(tx.Commit());
  return payment.Status;
}

void NotificationService::AnnouncePayment(broadcast::Broadcaster& broadcaster,
                                          std::string_view payment_uuid) {
  payments::PaymentService billing(*pool_);
  payments::BroadcastPayment(broadcaster, billing, payment_uuid);
}

APIResponse<std::vector<Notification>> NotificationService::ListNotifications() {
  models::Queries q(*pool_);
  auto rows = q.ListNotifications(kListLimit);
  if (!rows) {
    return helpers::Fail<std::vector<Notification>>("Failed to list notifications", rows.error());
  }
  std::vector<Notification> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(toNotification(row));
  return helpers::Success(std::move(out), "Notifications retrieved successfully");
}

APIResponse<UnreadCountResponse> NotificationService::CountUnread() {
  models::Queries q(*pool_);
  auto count = q.CountUnreadNotifications();
  if (!count) {
    return helpers::Fail<UnreadCountResponse>("Failed to count notifications", count.error());
  }
  return helpers::Success(UnreadCountResponse{*count}, "Unread count retrieved successfully");
}

APIResponse<Notification> NotificationService::MarkRead(std::string_view uuid) {
  models::Queries q(*pool_);
  auto row = q.MarkNotificationRead(uuid);
  if (!row) {
    return helpers::NotFoundOrError<Notification>(row.error(),
                                                  "Failed to mark the notification read");
  }
  return helpers::Success(toNotification(*row), "Notification marked read");
}

APIResponse<bool> NotificationService::MarkAllRead() {
  models::Queries q(*pool_);
  if (auto st = q.MarkAllNotificationsRead(); !st) {
    return helpers::Fail<bool>("Failed to mark notifications read", st.error());
  }
  return helpers::Success(true, "All notifications marked read");
}

APIResponse<Notification> NotificationService::Dismiss(std::string_view uuid) {
  models::Queries q(*pool_);
  auto row = q.DismissNotification(uuid);
  if (!row) {
    return helpers::NotFoundOrError<Notification>(row.error(),
                                                  "Failed to dismiss the notification");
  }
  return helpers::Success(toNotification(*row), "Notification dismissed");
}

NotificationService NewNotificationService(database::Pool& pool) {
  return NotificationService(pool);
}

}  // namespace norvessa::routes::notifications
