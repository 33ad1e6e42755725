/*
 * Carries notifications between the local store and the sync wire form. Going out, Feed lists
 * changed rows, ToWire converts a row and Sent gives its uuid and position; coming in, FromWire
 * builds the parameters that Write hands to the store. Both conversions copy field by field, apart
 * from the read flag and the three bookkeeping times. Nothing is kept between calls.
 */
#include "modules/sync/kinds/notifications.h"

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

wire::NotificationRow notificationToRow(const models::Notification& n) {
  wire::NotificationRow r;
  r.id = n.Uuid;
  r.type = n.Type;
  r.severity = n.Severity;
  r.patientId = n.PatientUuid;
  r.patientName = n.PatientName;
  r.occurredAt = n.OccurredAt;
  r.detail = n.Detail;
  r.entityType = n.EntityType;
  r.entityId = n.EntityUuid;
  r.dedupeKey = n.DedupeKey;
  // The store holds the flag as a number and the wire as a bool; the way back writes true as 1 and
  // false as 0.
  r.isRead = IsYes(n.IsRead);
  r.readAt = n.ReadAt;
  r.createdAt = n.CreatedAt;
  r.updatedAt = n.UpdatedAt;
  r.deletedAt = n.DeletedAt;
  return r;
}

Result<models::ApplySyncedNotificationParams> rowToApplySyncedNotificationParams(
    const wire::NotificationRow& r) {
  // Done before any field is copied, so refused bookkeeping times give an error and no parameters.
  // occurredAt and readAt are not checked here and pass through as received.
  NV_ASSIGN_OR_RETURN(Stamps stamps, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedNotificationParams p;
  p.Uuid = r.id;
  p.Type = r.type;
  p.Severity = r.severity;
  p.PatientUuid = r.patientId;
  p.PatientName = r.patientName;
  p.OccurredAt = r.occurredAt;
  p.Detail = r.detail;
  p.EntityType = r.entityType;
  p.EntityUuid = r.entityId;
  p.DedupeKey = r.dedupeKey;
  p.IsRead = (r.isRead ? 1 : 0);
  p.ReadAt = r.readAt;
  p.CreatedAt = std::move(stamps.createdAt);
  p.UpdatedAt = std::move(stamps.updatedAt);
  p.DeletedAt = std::move(stamps.deletedAt);
  return p;
}

using NotificationTraits = KindTraits<kinds::Notifications>;

Result<std::vector<models::Notification>> NotificationTraits::Feed(models::Queries& q,
                                                                   const PushCursor& after,
                                                                   std::int64_t limit) {
  // Time and row together mark the position: rows 7 and 8 changed at the same moment differ by row
  // alone.
  return models::ListNotificationsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow NotificationTraits::Sent(const models::Notification& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::NotificationRow> NotificationTraits::ToWire(models::Queries&,
                                                         const models::Notification& row) {
  return notificationToRow(row);
}

Result<models::ApplySyncedNotificationParams> NotificationTraits::FromWire(
    models::Queries&, const wire::NotificationRow& record) {
  return rowToApplySyncedNotificationParams(record);
}

Status NotificationTraits::Write(models::Queries& q,
                                 const models::ApplySyncedNotificationParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedNotification(q.db(), params));
  return Ok();
}

Result<models::Notification> NotificationTraits::ReadLocal(models::Queries& q,
                                                           const wire::NotificationRow& record) {
  return models::GetNotificationForSync(q.db(), record.id);
}

Result<bool> NotificationTraits::SameRecordHeld(models::Queries& q,
                                                const wire::NotificationRow& record) {
  // The id goes along with the key so that the record's own row does not count. With key K held
  // here under uuid A, a record B carrying K gives true, while record A itself gives false.
  return models::NotificationDedupeKeyHeldElsewhere(q.db(), {record.dedupeKey, record.id});
}

Result<Applied> applySyncedNotificationRow(models::Queries& q, const wire::NotificationRow& row,
                                           bool adopt) {
  return Family<kinds::Notifications>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
