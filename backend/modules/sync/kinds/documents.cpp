/*
 * Carries issued documents between the store and the wire, and applies received ones through the
 * family's shared routine. Both conversions are plain field copies except for the times, which are
 * normalized on the way in and sent as stored on the way out. The traits methods are thin: they
 * pass rows to those conversions or to the store's queries and return its errors to the caller.
 */
#include "modules/sync/kinds/documents.h"

#include <optional>
#include <string>
#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using DocumentTraits = KindTraits<kinds::Documents>;

wire::DocumentRow documentToRow(const models::Document& s) {
  wire::DocumentRow r;
  r.id = s.Uuid;
  r.documentNumber = s.DocumentNumber;
  r.patientId = s.PatientUuid;
  r.practitionerId = s.PractitionerUuid;
  r.consultationId = s.ConsultationUuid;
  r.appointmentId = s.AppointmentUuid;
  r.templateId = s.TemplateUuid;
  r.docType = s.DocType;
  r.title = s.Title;
  r.body = s.Body;
  r.issuedAt = s.IssuedAt;
  r.voidReason = s.VoidReason;
  r.voidedAt = s.VoidedAt;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

// Any of the three time conversions can fail, and all of them run before the first field is set,
// so the caller gets either complete parameters or an error.
Result<models::ApplySyncedDocumentParams> rowToApplySyncedDocumentParams(
    const wire::DocumentRow& r) {
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  // Unlike the bookkeeping times, the issue date may be a bare day as well as a full timestamp, so
  // it needs its own conversion; StampsOf is not given it.
  NV_ASSIGN_OR_RETURN(std::string issued_at, NormalizeDayOrTimestamp(r.issuedAt));
  // A document that was not voided has no time here, so the result is optional and is stored as
  // absent. VoidReason is copied independently of it.
  NV_ASSIGN_OR_RETURN(std::optional<std::string> voided_at,
                      helpers::NormalizeISOTimestampPtr(r.voidedAt));
  models::ApplySyncedDocumentParams p;
  p.Uuid = r.id;
  p.DocumentNumber = r.documentNumber;
  p.PatientUuid = r.patientId;
  p.PractitionerUuid = r.practitionerId;
  p.ConsultationUuid = r.consultationId;
  p.AppointmentUuid = r.appointmentId;
  p.TemplateUuid = r.templateId;
  p.DocType = r.docType;
  p.Title = r.title;
  p.Body = r.body;
  p.IssuedAt = std::move(issued_at);
  p.VoidReason = r.voidReason;
  p.VoidedAt = std::move(voided_at);
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::Document>> DocumentTraits::Feed(models::Queries& q,
                                                           const PushCursor& after,
                                                           std::int64_t limit) {
  return models::ListDocumentsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow DocumentTraits::Sent(const models::Document& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::DocumentRow> DocumentTraits::ToWire(models::Queries&, const models::Document& row) {
  return documentToRow(row);
}

Result<models::ApplySyncedDocumentParams> DocumentTraits::FromWire(
    models::Queries&, const wire::DocumentRow& record) {
  return rowToApplySyncedDocumentParams(record);
}

Status DocumentTraits::Write(models::Queries& q, const models::ApplySyncedDocumentParams& params) {
  // The statement's error goes back through the status, so the caller can tell a refused write
  // from a completed one.
  NV_RETURN_IF_ERROR(models::ApplySyncedDocument(q.db(), params));
  return Ok();
}

Result<models::Document> DocumentTraits::ReadLocal(models::Queries& q,
                                                   const wire::DocumentRow& record) {
  return models::GetDocumentForSync(q.db(), record.id);
}

Result<Applied> applySyncedDocumentRow(models::Queries& q, const wire::DocumentRow& row,
                                       bool adopt) {
  return Family<kinds::Documents>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
