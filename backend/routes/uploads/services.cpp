/*
 * Carries out the create, read, update, list, sync and delete operations on upload rows and
 * answers each with an envelope. A method builds its query object on the shared pool, then turns
 * the row or the error into an answer through Succeeded, Failure or ReadFailure, with
 * convertToUpload mapping rows to the interface's record. Updates and deletes read the row first,
 * so a missing row gets the not-found answer instead of a general failure. Delete alone opens a
 * transaction, because the row and its deletion record must be written together.
 */
#include "routes/uploads/services.h"

#include "core/base/log.h"
#include "core/helpers/ids.h"
#include "core/helpers/response.h"
#include "modules/sync/deletions.h"

namespace norvessa::routes::uploads {
namespace {

constexpr const char* kUploadNotFound = "Upload not found";

// The data slot is filled with T{}, so T must be default-constructible.
template <class T>
APIResponse<T> Failure(std::string message, std::string error) {
  return APIResponse<T>(false, std::move(message), T{}, std::move(error));
}

// T is deduced from `data`, so the argument must already have the type the method returns:
// CreateUpload passes a bare Upload, while UpdateUpload has to wrap its row in UploadResponse.
template <class T>
APIResponse<T> Succeeded(std::string message, T data) {
  return APIResponse<T>(true, std::move(message), std::move(data), "");
}

// "Upload not found" for a missing row, else `message` with the database's text.
template <class T>
APIResponse<T> ReadFailure(const Error& error, std::string message) {
  if (IsNoRows(error)) return Failure<T>(kUploadNotFound, helpers::kNotFoundError);
  return Failure<T>(std::move(message), error.message);
}

// An empty uuid counts as absent: both "" and a missing value get a generated one. Other text is
// taken as it is, since its form is not checked here.
std::string ChooseUUID(const std::optional<std::string>& given) {
  return given && !given->empty() ? *given : helpers::GenerateUUID();
}

models::CreateUploadParams ParamsOf(const CreateUploadRequest& request) {
  // Filled by position, so the order must follow the fields of CreateUploadParams.
  return {ChooseUUID(request.uuid), request.filename, request.url, request.mime_type,
          request.size};
}

std::vector<Upload> Converted(const std::vector<models::Upload>& rows) {
  std::vector<Upload> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(convertToUpload(row));
  return out;
}

}  // namespace

Upload convertToUpload(const models::Upload& row) {
  // Filled by position in the order Upload declares its fields. Neighbours of the same type, such
  // as uuid and filename or the two timestamps, could be swapped without an error from the
  // compiler.
  return Upload{row.ID,        row.Uuid,      row.Filename,  row.Url,
                row.MimeType,  row.Size,      row.CreatedAt, row.UpdatedAt,
                row.Url.has_value()};
}

APIResponse<Upload> UploadService::CreateUpload(const CreateUploadRequest& request) {
  models::Queries q(*pool_);
  // Built once and used for both queries. ParamsOf may generate the uuid, so a second call could
  // insert a different uuid from the one that was checked.
  auto params = ParamsOf(request);
  auto exists = q.CheckUploadExists({params.Filename, params.Uuid});
  if (!exists) return Failure<Upload>("Failed to check upload existence", exists.error().message);
  if (*exists) return Failure<Upload>("Upload already exists", "duplicate");
  auto row = q.CreateUpload(params);
  if (!row) return Failure<Upload>("Failed to create upload", row.error().message);
  return Succeeded("Upload created successfully", convertToUpload(*row));
}

// Makes no existence check of its own; the query deals with a filename that is already stored. The
// answer is built from the row the query returns, not from the request, whose uuid may be missing.
APIResponse<Upload> UploadService::UpsertUploadByFilename(const CreateUploadRequest& request) {
  models::Queries q(*pool_);
  auto row = q.UpsertUploadByFilename(ParamsOf(request));
  if (!row) {
    LOG("uploads: failed to upsert upload: {}", row.error().message);
    return Failure<Upload>("Failed to upsert upload", row.error().message);
  }
  return Succeeded("Upload upserted successfully", convertToUpload(*row));
}

APIResponse<UploadResponse> UploadService::UpdateUpload(std::string_view filename,
                                                        const UpdateUploadRequest& request) {
  models::Queries q(*pool_);
  // Read for its outcome alone: it separates an unknown filename from a database failure before
  // anything is written.
  auto found = q.GetUploadByFilename(filename);
  if (!found) return ReadFailure<UploadResponse>(found.error(), "Failed to retrieve upload");
  auto row = q.UpdateUploadByFilename(
      {request.url, request.mime_type, request.size, std::string(filename)});
  if (!row) {
    // Gone between the read and the write.
    if (IsNoRows(row.error())) return Failure<UploadResponse>(kUploadNotFound, helpers::kNotFoundError);
    return Failure<UploadResponse>("Failed to update upload", row.error().message);
  }
  return Succeeded("Upload updated successfully", UploadResponse{convertToUpload(*row)});
}

// Looks the row up by uuid just to learn its filename, then hands over to UpdateUpload, which
// reads it again and writes by filename.
APIResponse<UploadResponse> UploadService::UpdateUploadByUUID(std::string_view uuid,
                                                              const UpdateUploadRequest& request) {
  models::Queries q(*pool_);
  auto found = q.GetUploadByUUID(uuid);
  if (!found) return ReadFailure<UploadResponse>(found.error(), "Failed to retrieve upload");
  return UpdateUpload(found->Filename, request);
}

APIResponse<UploadResponse> UploadService::GetUploadByUUID(std::string_view uuid) {
  models::Queries q(*pool_);
  auto row = q.GetUploadByUUID(uuid);
  if (!row) return ReadFailure<UploadResponse>(row.error(), "Failed to retrieve upload");
  return Succeeded("Upload retrieved successfully", UploadResponse{convertToUpload(*row)});
}

APIResponse<UploadResponse> UploadService::GetUploadByFilename(std::string_view filename) {
  models::Queries q(*pool_);
  auto row = q.GetUploadByFilename(filename);
  if (!row) return ReadFailure<UploadResponse>(row.error(), "Failed to retrieve upload");
  return Succeeded("Upload retrieved successfully", UploadResponse{convertToUpload(*row)});
}

APIResponse<UploadListResponse> UploadService::ListUploads(const ListUploadsRequest& request) {
  using R = UploadListResponse;
  // A limit of 0 or less becomes 20 and a negative offset becomes 0, so an empty request lists the
  // first 20 rows. These corrected values are also the ones returned to the caller.
  const std::int64_t limit = request.limit <= 0 ? 20 : request.limit;
  const std::int64_t offset = request.offset < 0 ? 0 : request.offset;
  models::Queries q(*pool_);
  // Starting values so that each branch can assign its own pair of queries. Both queries have run
  // by the time the errors are looked at, and an error in the rows is reported ahead of one in the
  // total.
  Result<std::vector<models::Upload>> rows = std::vector<models::Upload>{};
  Result<std::int64_t> total = 0;
  // Exact matches: other text, the empty one included, falls through to the unfiltered list. Limit
  // and offset reach the query in that last branch alone; the two status lists take no page.
  if (request.sync_status == "pending") {
    rows = q.ListPendingUploads();
    total = q.CountPendingUploads();
  } else if (request.sync_status == "synced") {
    rows = q.ListSyncedUploads();
    total = q.GetSyncedUploadsCount();
  } else {
    rows = q.ListUploadsWithPagination({limit, offset});
    total = q.CountUploads();
  }
  if (!rows) return Failure<R>("Failed to list uploads", rows.error().message);
  if (!total) return Failure<R>("Failed to list uploads", total.error().message);
  R out;
  if (!rows->empty()) out.uploads = Converted(*rows);
  out.total = *total;
  // These two counts accompany the list, so a failure to read one shows as 0 and does not fail the
  // answer.
  out.pending_count = q.GetPendingUploadsCount().value_or(0);
  out.synced_count = q.GetSyncedUploadsCount().value_or(0);
  out.limit = limit;
  out.offset = offset;
  return Succeeded("Uploads retrieved successfully", std::move(out));
}

APIResponse<UploadResponse> UploadService::MarkUploadAsSynced(std::string_view uuid,
                                                              std::string_view url) {
  models::Queries q(*pool_);
  // The url comes first and the uuid second. Both are strings, so the compiler would not notice a
  // swap.
  auto row = q.MarkUploadAsSynced({std::string(url), std::string(uuid)});
  if (!row) {
    if (IsNoRows(row.error())) {
      return Failure<UploadResponse>("Upload not found or already synced",
                                     helpers::kNotFoundError);
    }
    return Failure<UploadResponse>("Failed to mark upload as synced", row.error().message);
  }
  return Succeeded("Upload marked as synced successfully", UploadResponse{convertToUpload(*row)});
}

APIResponse<Json> UploadService::MarkMultipleUploadsAsSynced(const MarkSyncedRequest& request) {
  models::Queries q(*pool_);
  // One url is sent for the whole batch. Only success or failure is looked at, so the answer does
  // not tell how many rows were changed.
  if (auto st = q.MarkMultipleUploadsAsSynced({request.url, request.uuids}); !st) {
    return Failure<Json>("Failed to mark uploads as synced", st.error().message);
  }
  return Succeeded("Uploads marked as synced successfully", Json());
}

APIResponse<std::vector<Upload>> UploadService::GetPendingUploads() {
  models::Queries q(*pool_);
  auto rows = q.GetPendingSyncUploads();
  if (!rows) {
    return Failure<std::vector<Upload>>("Failed to retrieve pending uploads",
                                        rows.error().message);
  }
  // With no pending rows this is still a success: the list is empty, and the envelope leaves
  // `data` out.
  return Succeeded("Pending uploads retrieved successfully", Converted(*rows));
}

APIResponse<SyncStatusResponse> UploadService::GetSyncStatus() {
  using R = SyncStatusResponse;
  models::Queries q(*pool_);
  auto pending = q.GetPendingUploadsCount();
  if (!pending) return Failure<R>("Failed to get pending uploads count", pending.error().message);
  auto synced = q.GetSyncedUploadsCount();
  if (!synced) return Failure<R>("Failed to get synced uploads count", synced.error().message);
  auto total = q.CountUploads();
  // The total falls back to the sum of the two counts when its own query fails: 3 pending and 5
  // synced give 8.
  return Succeeded("Sync status retrieved successfully",
                   R{*pending, *synced, total.value_or(*pending + *synced)});
}

// Shared end of both deletions. `found` was read by the caller before the transaction began, and
// its error is answered here; `by_filename` picks the key used for the delete, while the deletion
// record carries the uuid either way.
APIResponse<DeleteResponse> UploadService::Delete(const Result<models::Upload>& found,
                                                  bool by_filename) {
  using R = DeleteResponse;
  constexpr const char* kFailed = "Failed to delete upload";
  if (!found) return ReadFailure<R>(found.error(), kFailed);
  auto tx = pool_->Begin();
  if (!tx) return Failure<R>(kFailed, tx.error().message);
  models::Queries q(*tx);
  auto deleted = by_filename ? q.DeleteUploadByFilename(found->Filename)
                             : q.DeleteUploadByUUID(found->Uuid);
  if (!deleted) return Failure<R>(kFailed, deleted.error().message);
  // Consultation attachments go with the row by their foreign key; peers remove theirs
  // when this deletion record reaches them.
  if (auto st = sync::RecordDeletion(q, "uploads", found->Uuid); !st) {
    return Failure<R>(kFailed, st.error().message);
  }
  // The commit comes last, after the row is deleted and the deletion is recorded. Each earlier
  // failure returns without committing, so a row is not removed without the record that tells
  // peers.
  if (auto st = tx->Commit(); !st) return Failure<R>(kFailed, st.error().message);
  return Succeeded("Upload deleted successfully", R{found->ID, found->Uuid});
}

APIResponse<DeleteResponse> UploadService::DeleteUpload(std::string_view uuid) {
  models::Queries q(*pool_);
  return Delete(q.GetUploadByUUID(uuid), false);
}

APIResponse<DeleteResponse> UploadService::DeleteUploadByFilename(std::string_view filename) {
  models::Queries q(*pool_);
  return Delete(q.GetUploadByFilename(filename), true);
}

// The service keeps a pointer to `pool`, so the pool must outlive it and its copies.
UploadService NewUploadService(database::Pool& pool) { return UploadService(pool); }

}  // namespace norvessa::routes::uploads
