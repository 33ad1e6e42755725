/*
 * Stands between the HTTP handlers and the upload service. A request that fails its check comes
 * back as an envelope with success false, the failing rule's text and a default-built payload, and
 * the service is not called for it; otherwise the service's own envelope is returned unchanged.
 */
#pragma once

// Checks the bodies of create, upsert, update and mark-synced; the other operations pass
// straight to the service.

#include <string_view>
#include <vector>

#include "routes/uploads/services.h"

namespace norvessa::routes::uploads {

class UploadController {
 public:
  explicit UploadController(UploadService& service) : service_(&service) {}

  APIResponse<Upload> CreateUpload(const CreateUploadRequest& request);
  APIResponse<Upload> UpsertUploadByFilename(const CreateUploadRequest& request);
  // The rules cover the body alone; the filename goes to the service as given.
  APIResponse<UploadResponse> UpdateUpload(std::string_view filename,
                                           const UpdateUploadRequest& request);
  APIResponse<UploadResponse> UpdateUploadByUUID(std::string_view uuid,
                                                 const UpdateUploadRequest& request);
  APIResponse<Json> MarkMultipleUploadsAsSynced(const MarkSyncedRequest& request);

  APIResponse<UploadResponse> GetUploadByUUID(std::string_view uuid) {
    return service_->GetUploadByUUID(uuid);
  }
  APIResponse<UploadResponse> GetUploadByFilename(std::string_view filename) {
    return service_->GetUploadByFilename(filename);
  }
  APIResponse<UploadListResponse> ListUploads(const ListUploadsRequest& request) {
    return service_->ListUploads(request);
  }
  // No rules run here, so an empty url reaches the service, while the bulk form refuses a missing
  // one.
  APIResponse<UploadResponse> MarkUploadAsSynced(std::string_view uuid, std::string_view url) {
    return service_->MarkUploadAsSynced(uuid, url);
  }
  APIResponse<std::vector<Upload>> GetPendingUploads() { return service_->GetPendingUploads(); }
  APIResponse<SyncStatusResponse> GetSyncStatus() { return service_->GetSyncStatus(); }
  APIResponse<DeleteResponse> DeleteUpload(std::string_view uuid) {
    return service_->DeleteUpload(uuid);
  }
  APIResponse<DeleteResponse> DeleteUploadByFilename(std::string_view filename) {
    return service_->DeleteUploadByFilename(filename);
  }

 private:
  // Not owned: the service must outlive this controller and its copies.
  UploadService* service_;
};

UploadController NewUploadController(UploadService& service);

}  // namespace norvessa::routes::uploads
