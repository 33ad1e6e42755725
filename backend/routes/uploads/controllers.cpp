#include "routes/uploads/controllers.h"

#include <optional>
#include <string>

#include "core/helpers/body_map.h"
#include "core/helpers/image_names.h"
#include "routes/uploads/validations.h"

namespace norvessa::routes::uploads {
namespace {

// The first failing rule's text, if any; the service still receives the record as decoded.
template <class Request>
std::optional<std::string> FirstRuleFailure(const Request& request, const validator::Rules& rules) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, rules); !st) return st.error().message;
  return std::nullopt;
}

template <class T>
APIResponse<T> Refused(std::string message) {
  return APIResponse<T>(false, std::move(message), T{}, "");
}

// The stored name names a file of the image store on every station the record syncs to,
// so a name that no store would accept is refused before it is stored.
std::optional<std::string> CheckUpload(const CreateUploadRequest& request) {
  if (auto failed = FirstRuleFailure(request, UploadRules())) return failed;
  if (!helpers::IsSafeImageFilename(request.filename)) return std::string(kInvalidFilename);
  return std::nullopt;
}

}  // namespace

APIResponse<Upload> UploadController::CreateUpload(const CreateUploadRequest& request) {
  if (auto failed = CheckUpload(request)) return Refused<Upload>(*failed);
  return service_->CreateUpload(request);
}

APIResponse<Upload> UploadController::UpsertUploadByFilename(const CreateUploadRequest& request) {
  if (auto failed = CheckUpload(request)) return Refused<Upload>(*failed);
  return service_->UpsertUploadByFilename(request);
}

APIResponse<UploadResponse> UploadController::UpdateUpload(std::string_view filename,
                                                           const UpdateUploadRequest& request) {
  if (auto failed = FirstRuleFailure(request, UpdateUploadRules())) {
    return Refused<UploadResponse>(*failed);
  }
  return service_->UpdateUpload(filename, request);
}

APIResponse<UploadResponse> UploadController::UpdateUploadByUUID(
    std::string_view uuid, const UpdateUploadRequest& request) {
  if (auto failed = FirstRuleFailure(request, UpdateUploadRules())) {
    return Refused<UploadResponse>(*failed);
  }
  return service_->UpdateUploadByUUID(uuid, request);
}

APIResponse<Json> UploadController::MarkMultipleUploadsAsSynced(const MarkSyncedRequest& request) {
  if (auto failed = FirstRuleFailure(request, MarkSyncedRules())) return Refused<Json>(*failed);
  return service_->MarkMultipleUploadsAsSynced(request);
}

UploadController NewUploadController(UploadService& service) { return UploadController(service); }

}  // namespace norvessa::routes::uploads
