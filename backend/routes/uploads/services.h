#pragma once

// Every operation on the upload records. Failures are reported only inside the envelope.

#include <string_view>
#include <vector>

#include "core/base/json_record.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "routes/uploads/types.h"

namespace norvessa::routes::uploads {

// A row as the interface sees it: each nullable column present only when not NULL, and
// synced when it has a url (an empty one included).
Upload convertToUpload(const models::Upload& row);

class UploadService {
 public:
  explicit UploadService(database::Pool& pool) : pool_(&pool) {}

  APIResponse<Upload> CreateUpload(const CreateUploadRequest& request);
  APIResponse<Upload> UpsertUploadByFilename(const CreateUploadRequest& request);
  APIResponse<UploadResponse> UpdateUpload(std::string_view filename,
                                           const UpdateUploadRequest& request);
  // The update of UpdateUpload applied to the row found by its uuid.
  APIResponse<UploadResponse> UpdateUploadByUUID(std::string_view uuid,
                                                 const UpdateUploadRequest& request);
  APIResponse<UploadResponse> GetUploadByUUID(std::string_view uuid);
  APIResponse<UploadResponse> GetUploadByFilename(std::string_view filename);
  APIResponse<UploadListResponse> ListUploads(const ListUploadsRequest& request);
  APIResponse<UploadResponse> MarkUploadAsSynced(std::string_view uuid, std::string_view url);
  APIResponse<Json> MarkMultipleUploadsAsSynced(const MarkSyncedRequest& request);
  APIResponse<std::vector<Upload>> GetPendingUploads();
  APIResponse<SyncStatusResponse> GetSyncStatus();
  APIResponse<DeleteResponse> DeleteUpload(std::string_view uuid);
  APIResponse<DeleteResponse> DeleteUploadByFilename(std::string_view filename);

 private:
  APIResponse<DeleteResponse> Delete(const Result<models::Upload>& found, bool by_filename);
  database::Pool* pool_;
};

UploadService NewUploadService(database::Pool& pool);

}  // namespace norvessa::routes::uploads
