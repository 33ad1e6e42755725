/*
 * Connects the metadata of stored uploads to the generic sync family. Rows changed since a cursor
 * go out as wire records, and records coming in are converted, written and looked up again by
 * uuid. The conversions handle no deletion time, so this path carries none. Merging is left to
 * Family, which applySyncedUploadRow calls.
 */
#include "modules/sync/kinds/uploads.h"

#include "core/helpers/timestamps.h"

namespace norvessa::sync {

using Traits = KindTraits<kinds::Uploads>;

wire::UploadRow uploadToRow(const models::Upload& upload) {
  // Filled by position, so the order must stay that of UploadRow's fields; Size sits between the
  // texts and the two times.
  return wire::UploadRow{upload.Uuid, upload.Filename,  upload.Url,      upload.MimeType,
                         upload.Size, upload.CreatedAt, upload.UpdatedAt};
}

Result<models::ApplySyncedUploadParams> rowToApplySyncedUploadParams(const wire::UploadRow& row) {
  models::ApplySyncedUploadParams p;
  p.Uuid = row.id;
  p.Filename = row.filename;
  p.Url = row.url;
  p.MimeType = row.mimeType;
  p.Size = row.size;
  // A time that does not read drops the half-filled parameters and returns the error, so Write is
  // not given them.
  NV_ASSIGN_OR_RETURN(p.CreatedAt, helpers::NormalizeISOTimestamp(row.createdAt));
  NV_ASSIGN_OR_RETURN(p.UpdatedAt, helpers::NormalizeISOTimestamp(row.updatedAt));
  return p;
}

Result<std::vector<models::Upload>> Traits::Feed(models::Queries& q, const PushCursor& after,
                                                 std::int64_t limit) {
  return models::ListUploadsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow Traits::Sent(const models::Upload& row) { return SentRow{row.Uuid, row.UpdatedAt, row.ID}; }

Result<wire::UploadRow> Traits::ToWire(models::Queries&, const models::Upload& row) {
  return uploadToRow(row);
}

Result<models::ApplySyncedUploadParams> Traits::FromWire(models::Queries&,
                                                         const wire::UploadRow& record) {
  return rowToApplySyncedUploadParams(record);
}

Status Traits::Write(models::Queries& q, const models::ApplySyncedUploadParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedUpload(q.db(), params));
  return Ok();
}

Result<models::Upload> Traits::ReadLocal(models::Queries& q, const wire::UploadRow& record) {
  return q.GetUploadByUUID(record.id);
}

Result<Applied> applySyncedUploadRow(models::Queries& q, const wire::UploadRow& row, bool adopt) {
  return Family<kinds::Uploads>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
