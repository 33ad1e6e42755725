/*
 * Moves document templates between the store's row and the wire record, in both directions.
 * Outgoing, Feed lists changed rows from a cursor on, ToWire converts them, and Sent gives the
 * identity, time and row number of a row. Incoming, FromWire builds the parameters, Write hands
 * them to the store, and ReadLocal finds the local row with the same id. The functions here keep
 * no state of their own.
 */
#include "modules/sync/kinds/document_templates.h"

#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using DocumentTemplatesTraits = KindTraits<kinds::DocumentTemplates>;

wire::DocumentTemplateRow documentTemplateToRow(const models::DocumentTemplate& s) {
  wire::DocumentTemplateRow r;
  r.id = s.Uuid;
  r.practitionerId = s.PractitionerUuid;
  r.docType = s.DocType;
  r.name = s.Name;
  r.body = s.Body;
  r.isDefault = IsYes(s.IsDefault);
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedDocumentTemplateParams> rowToApplySyncedDocumentTemplateParams(
    const wire::DocumentTemplateRow& r) {
  // The times are converted before anything else, so a record with a time that StampsOf refuses
  // ends here with that error and yields no parameters to write.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedDocumentTemplateParams p;
  p.Uuid = r.id;
  p.PractitionerUuid = r.practitionerId;
  p.DocType = r.docType;
  p.Name = r.name;
  p.Body = r.body;
  // The store keeps the flag as a number: true becomes 1 and false becomes 0.
  // documentTemplateToRow reads it back through IsYes, so the two must agree.
  p.IsDefault = r.isDefault ? 1 : 0;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::DocumentTemplate>> DocumentTemplatesTraits::Feed(models::Queries& q,
                                                                            const PushCursor& after,
                                                                            std::int64_t limit) {
  return models::ListDocumentTemplatesChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow DocumentTemplatesTraits::Sent(const models::DocumentTemplate& row) {
  // UpdatedAt and ID are the same pair, time and row, that Feed takes from its cursor; change them
  // together.
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::DocumentTemplateRow> DocumentTemplatesTraits::ToWire(
    models::Queries&, const models::DocumentTemplate& row) {
  return documentTemplateToRow(row);
}

Result<models::ApplySyncedDocumentTemplateParams> DocumentTemplatesTraits::FromWire(
    models::Queries&, const wire::DocumentTemplateRow& record) {
  return rowToApplySyncedDocumentTemplateParams(record);
}

Status DocumentTemplatesTraits::Write(models::Queries& q,
                                      const models::ApplySyncedDocumentTemplateParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedDocumentTemplate(q.db(), params));
  return Ok();
}

Result<models::DocumentTemplate> DocumentTemplatesTraits::ReadLocal(
    models::Queries& q, const wire::DocumentTemplateRow& record) {
  return models::GetDocumentTemplateForSync(q.db(), record.id);
}

Result<Applied> applySyncedDocumentTemplateRow(models::Queries& q,
                                               const wire::DocumentTemplateRow& row, bool adopt) {
  return Family<kinds::DocumentTemplates>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
