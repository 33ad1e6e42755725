#include "core/database/models/notifications.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Notification> Queries::CreateNotificationIfNotExists(
    const CreateNotificationIfNotExistsParams& params) {
  return QueryOne<Notification>(*db_, kCreateNotificationIfNotExists, params);
}

Result<std::vector<Notification>> Queries::ListNotifications(std::int64_t limit) {
  return QueryMany<Notification>(*db_, kListNotifications, limit);
}

Result<std::int64_t> Queries::CountUnreadNotifications() {
  return QueryOne<std::int64_t>(*db_, kCountUnreadNotifications);
}

Result<Notification> Queries::MarkNotificationRead(std::string_view uuid) {
  return QueryOne<Notification>(*db_, kMarkNotificationRead, uuid);
}

Status Queries::MarkAllNotificationsRead() {
  NV_RETURN_IF_ERROR(Exec(*db_, kMarkAllNotificationsRead));
  return Ok();
}

Result<Notification> Queries::DismissNotification(std::string_view uuid) {
  return QueryOne<Notification>(*db_, kDismissNotification, uuid);
}

Result<std::vector<std::string>> Queries::ListNotificationDedupeKeys() {
  return QueryMany<std::string>(*db_, kListNotificationDedupeKeys);
}

Result<std::vector<ListOverdueScheduledAppointmentsRow>>
Queries::ListOverdueScheduledAppointments(std::string_view cutoff) {
  return QueryMany<ListOverdueScheduledAppointmentsRow>(*db_, kListOverdueScheduledAppointments,
                                                        cutoff);
}

Result<std::vector<ListOverdueFollowUpsRow>> Queries::ListOverdueFollowUps(
    std::string_view cutoff) {
  return QueryMany<ListOverdueFollowUpsRow>(*db_, kListOverdueFollowUps, cutoff);
}

Result<std::vector<ListOverdueLabResultsRow>> Queries::ListOverdueLabResults(
    std::string_view cutoff) {
  return QueryMany<ListOverdueLabResultsRow>(*db_, kListOverdueLabResults, cutoff);
}

void AppendNotificationStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Notification, CreateNotificationIfNotExistsParams>(
      kCreateNotificationIfNotExists, StatementKind::kOne));
  out.push_back(Describe<Notification, std::int64_t>(kListNotifications, StatementKind::kMany));
  out.push_back(Describe<std::int64_t, None>(kCountUnreadNotifications, StatementKind::kOne));
  out.push_back(Describe<Notification, std::string>(kMarkNotificationRead, StatementKind::kOne));
  out.push_back(Describe<None, None>(kMarkAllNotificationsRead, StatementKind::kExec));
  out.push_back(Describe<Notification, std::string>(kDismissNotification, StatementKind::kOne));
  out.push_back(
      Describe<std::string, None>(kListNotificationDedupeKeys, StatementKind::kMany));
  out.push_back(Describe<ListOverdueScheduledAppointmentsRow, std::string>(
      kListOverdueScheduledAppointments, StatementKind::kMany));
  out.push_back(Describe<ListOverdueFollowUpsRow, std::string>(kListOverdueFollowUps,
                                                               StatementKind::kMany));
  out.push_back(Describe<ListOverdueLabResultsRow, std::string>(kListOverdueLabResults,
                                                                StatementKind::kMany));
}

}  // namespace norvessa::models
