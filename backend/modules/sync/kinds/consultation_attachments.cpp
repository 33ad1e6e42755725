/*
 * Converts consultation attachments between their stored and wire forms and supplies the hooks
 * that the shared sync template calls for this kind. Going out, a changed row is listed, given its
 * place in the feed and turned into its wire form. Coming in, a record has its times checked,
 * becomes store parameters and is written. No state is held here: the store is reached through the
 * Queries passed in.
 */
#include "modules/sync/kinds/consultation_attachments.h"

#include <optional>
#include <string>
#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using ConsultationAttachmentTraits = KindTraits<kinds::ConsultationAttachments>;

// The numeric ID is not copied, so the record is known by its Uuid once it is sent. The times go
// out as stored.
wire::ConsultationAttachmentRow consultationAttachmentToRow(
    const models::ConsultationAttachment& s) {
  wire::ConsultationAttachmentRow r;
  r.id = s.Uuid;
  r.consultationId = s.ConsultationUuid;
  r.uploadId = s.UploadUuid;
  r.label = s.Label;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedConsultationAttachmentParams>
rowToApplySyncedConsultationAttachmentParams(const wire::ConsultationAttachmentRow& r) {
  // Runs first, so a time that StampsOf refuses returns its error before any parameters exist for
  // Write to store.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedConsultationAttachmentParams p;
  p.Uuid = r.id;
  p.ConsultationUuid = r.consultationId;
  p.UploadUuid = r.uploadId;
  p.Label = r.label;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::ConsultationAttachment>> ConsultationAttachmentTraits::Feed(
    models::Queries& q, const PushCursor& after, std::int64_t limit) {
  return models::ListConsultationAttachmentsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow ConsultationAttachmentTraits::Sent(const models::ConsultationAttachment& row) {
  // UpdatedAt and ID are a time and a row number, the same two parts Feed takes from its cursor.
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::ConsultationAttachmentRow> ConsultationAttachmentTraits::ToWire(
    models::Queries&, const models::ConsultationAttachment& row) {
  return consultationAttachmentToRow(row);
}

Result<models::ApplySyncedConsultationAttachmentParams> ConsultationAttachmentTraits::FromWire(
    models::Queries&, const wire::ConsultationAttachmentRow& record) {
  return rowToApplySyncedConsultationAttachmentParams(record);
}

Status ConsultationAttachmentTraits::Write(
    models::Queries& q, const models::ApplySyncedConsultationAttachmentParams& params) {
  // An error is passed on unchanged. On success the result is dropped, since the caller gets a
  // plain Status.
  NV_RETURN_IF_ERROR(models::ApplySyncedConsultationAttachment(q.db(), params));
  return Ok();
}

Result<models::ConsultationAttachment> ConsultationAttachmentTraits::ReadLocal(
    models::Queries& q, const wire::ConsultationAttachmentRow& record) {
  return models::GetConsultationAttachmentForSync(q.db(), record.id);
}

Result<Applied> applySyncedConsultationAttachmentRow(models::Queries& q,
                                                     const wire::ConsultationAttachmentRow& row,
                                                     bool adopt) {
  return Family<kinds::ConsultationAttachments>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
