/*
 * Creates, lists and soft-deletes the links between consultations and uploads, turning each query
 * result into an envelope. Creation runs in an explicit transaction because it needs several
 * statements to agree; the other two are a single query each. How much of the upload an answer
 * holds depends on the method: the full record after a creation, a few columns in a list, nothing
 * after a deletion.
 */
#include "routes/consultation_attachments/services.h"

#include <string>
#include <utility>

#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "core/helpers/response.h"
#include "core/helpers/upload_image.h"

namespace norvessa::routes::consultation_attachments {

namespace {

using helpers::Fail;
using helpers::NotFoundOrError;
using helpers::Success;

constexpr const char* kAttachFailed = "Failed to attach the file";

// Leaves `upload` at its defaults, because the link row holds only the upload's uuid. Creation
// fills it in afterwards.
ConsultationAttachment FromRow(const models::ConsultationAttachment& row) {
  ConsultationAttachment a;
  a.uuid = row.Uuid;
  a.consultation_uuid = row.ConsultationUuid;
  a.label = row.Label;
  a.created_at = row.CreatedAt;
  return a;
}

}  // namespace

Envelope<ConsultationAttachment> ConsultationAttachmentService::CreateConsultationAttachment(
    const CreateConsultationAttachmentRequest& request) {
  // Taking the write lock at the start means no other writer can delete the consultation between
  // the insert and the check below.
  auto tx = db_.BeginImmediate();
  if (!tx) return Fail<ConsultationAttachment>(kAttachFailed, tx.error());
  models::Queries q(*tx);
  // The foreign keys refuse an unknown consultation or upload here, so those report the attach
  // failure and not "Not found".
  auto row = q.CreateConsultationAttachment(
      {helpers::GenerateUUID(), request.consultation_uuid, request.upload_uuid, request.label});
  if (!row) return Fail<ConsultationAttachment>(kAttachFailed, row.error());
  // A deleted consultation takes no more files: nobody could see them.
  if (auto live = q.GetConsultationByUUID(row->ConsultationUuid); !live) {
    // A soft-deleted consultation still satisfies the foreign key, so only this read catches it.
    // Returning before Commit undoes the insert.
    return NotFoundOrError<ConsultationAttachment>(live.error(), kAttachFailed);
  }
  auto upload = q.GetUploadByUUID(row->UploadUuid);
  if (!upload) return Fail<ConsultationAttachment>("Failed to load the attached file", upload.error());
  if (auto st = tx->Commit(); !st) return Fail<ConsultationAttachment>(kAttachFailed, st.error());
  ConsultationAttachment out = FromRow(*row);
  out.upload = helpers::UploadToImage(*upload);
  return Success(std::move(out), "File attached successfully");
}

Envelope<std::vector<ConsultationAttachment>>
ConsultationAttachmentService::ListConsultationAttachments(std::string_view consultation_uuid) {
  models::Queries q(db_);
  auto rows = q.ListConsultationAttachments(consultation_uuid);
  if (!rows) {
    return Fail<std::vector<ConsultationAttachment>>("Failed to list attachments", rows.error());
  }
  std::vector<ConsultationAttachment> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    // The query already joins the upload's columns, so no read per row is needed. The upload's id
    // and created_at are not among them and stay 0 and empty.
    ConsultationAttachment a;
    a.uuid = r.Uuid;
    a.consultation_uuid = r.ConsultationUuid;
    a.label = r.Label;
    a.created_at = r.CreatedAt;
    a.upload.uuid = r.UploadUuid;
    a.upload.filename = r.UploadFilename;
    a.upload.mime_type = r.UploadMimeType;
    a.upload.size = r.UploadSize;
    out.push_back(std::move(a));
  }
  return Success(std::move(out), "Attachments retrieved successfully");
}

Envelope<ConsultationAttachment> ConsultationAttachmentService::DeleteConsultationAttachment(
    std::string_view uuid) {
  models::Queries q(db_);
  // The query hands back the row it marked, and a link already deleted gives no row, so a second
  // call answers "Not found".
  auto row = q.SoftDeleteConsultationAttachment(uuid);
  if (!row) {
    return NotFoundOrError<ConsultationAttachment>(row.error(), "Failed to delete the attachment");
  }
  return Success(FromRow(*row), "Attachment deleted successfully");
}

}  // namespace norvessa::routes::consultation_attachments
