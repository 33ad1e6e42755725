/*
 * Moves single lab tests between the local store and the sync wire. Going out, Feed lists changed
 * rows, Sent marks the position of each and ToWire copies it; coming in, FromWire normalises the
 * times, Write stores the result and ReadLocal fetches the copy held here. The shared Family code
 * drives these steps, and applySyncedLabRequestItemRow is the entry for one received record.
 */
#include "modules/sync/kinds/lab_request_items.h"

#include <optional>
#include <string>
#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using LabRequestItemTraits = KindTraits<kinds::LabRequestItems>;

wire::LabRequestItemRow labRequestItemToRow(const models::LabRequestItem& s) {
  wire::LabRequestItemRow r;
  r.id = s.Uuid;
  r.labRequestId = s.LabRequestUuid;
  r.serviceId = s.ServiceUuid;
  r.name = s.Name;
  r.category = s.Category;
  r.resultText = s.ResultText;
  r.resultUploadId = s.ResultUploadUuid;
  r.resultedAt = s.ResultedAt;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

// Times are converted before any field is filled, so an unreadable one returns its error and no
// half-built parameters reach Write.
Result<models::ApplySyncedLabRequestItemParams> rowToApplySyncedLabRequestItemParams(
    const wire::LabRequestItemRow& r) {
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  // resultedAt is optional, since a test can be without a result; it is normalised apart from the
  // three stamps because StampsOf covers only those.
  NV_ASSIGN_OR_RETURN(std::optional<std::string> resulted_at,
                      helpers::NormalizeISOTimestampPtr(r.resultedAt));
  models::ApplySyncedLabRequestItemParams p;
  p.Uuid = r.id;
  p.LabRequestUuid = r.labRequestId;
  p.ServiceUuid = r.serviceId;
  p.Name = r.name;
  p.Category = r.category;
  p.ResultText = r.resultText;
  p.ResultUploadUuid = r.resultUploadId;
  p.ResultedAt = std::move(resulted_at);
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::LabRequestItem>> LabRequestItemTraits::Feed(models::Queries& q,
                                                                       const PushCursor& after,
                                                                       std::int64_t limit) {
  return models::ListLabRequestItemsChangedSince(q.db(), {after.time, after.row, limit});
}

// Gives the uuid together with the update time and local row number, the two halves of the cursor
// that Feed resumes from.
SentRow LabRequestItemTraits::Sent(const models::LabRequestItem& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::LabRequestItemRow> LabRequestItemTraits::ToWire(models::Queries&,
                                                             const models::LabRequestItem& row) {
  return labRequestItemToRow(row);
}

Result<models::ApplySyncedLabRequestItemParams> LabRequestItemTraits::FromWire(
    models::Queries&, const wire::LabRequestItemRow& record) {
  return rowToApplySyncedLabRequestItemParams(record);
}

Status LabRequestItemTraits::Write(models::Queries& q,
                                   const models::ApplySyncedLabRequestItemParams& params) {
  // Only success or failure goes back to the caller; an error from the store is passed on
  // unchanged.
  NV_RETURN_IF_ERROR(models::ApplySyncedLabRequestItem(q.db(), params));
  return Ok();
}

Result<models::LabRequestItem> LabRequestItemTraits::ReadLocal(
    models::Queries& q, const wire::LabRequestItemRow& record) {
  // The lookup goes by uuid, as the local row number means nothing on another station.
  return models::GetLabRequestItemForSync(q.db(), record.id);
}

Result<Applied> applySyncedLabRequestItemRow(models::Queries& q, const wire::LabRequestItemRow& row,
                                             bool adopt) {
  return Family<kinds::LabRequestItems>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
