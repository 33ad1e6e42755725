#include "routes/syncconflicts/controllers.h"

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "routes/syncconflicts/validations.h"

namespace norvessa::routes::syncconflicts {
namespace {

template <class Request>
Status CheckBody(const Request& request, const validator::Rules& rules) {
  Json body = helpers::BuildBodyMap(request);
  return validator::Validate(body, rules);
}

}  // namespace

APIResponse<ListSyncConflictsResponse> SyncConflictController::ListUnresolved(
    const ListSyncConflictsRequest& request) {
  if (auto st = CheckBody(request, ListSyncConflictsRules()); !st) {
    return helpers::Invalid<ListSyncConflictsResponse>(st.error());
  }
  return service_->ListUnresolved(request.entity_type, request.entity_uuid);
}

APIResponse<NoData> SyncConflictController::Resolve(const ResolveSyncConflictRequest& request,
                                                    std::string_view employee_uuid) {
  if (auto st = CheckBody(request, ResolveSyncConflictRules()); !st) {
    return helpers::Invalid<NoData>(st.error());
  }
  return service_->Resolve(request.uuid, request.resolution, employee_uuid);
}

APIResponse<NoData> RunEngineOperation(const EngineOperation& operation,
                                       const std::string& entity_type, const std::string& id,
                                       std::string_view done) {
  if (auto st = operation(entity_type, id); !st) {
    return helpers::Fail<NoData>(st.error().message, st.error());
  }
  return helpers::Success(NoData(), std::string(done));
}

}  // namespace norvessa::routes::syncconflicts
