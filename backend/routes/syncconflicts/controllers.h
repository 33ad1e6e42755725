#pragma once

// Checks the review's requests against their rules before the service runs.

#include <functional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "routes/syncconflicts/services.h"

namespace norvessa::routes::syncconflicts {

inline constexpr std::string_view kQueued = "Queued to sync again on the next pass";
inline constexpr std::string_view kDismissed = "Dismissed";

class SyncConflictController {
 public:
  explicit SyncConflictController(SyncConflictService& service) : service_(&service) {}

  APIResponse<ListSyncConflictsResponse> ListUnresolved(const ListSyncConflictsRequest& request);
  APIResponse<ListAllConflictsResponse> ListAll() { return service_->ListAll(); }
  APIResponse<NoData> Resolve(const ResolveSyncConflictRequest& request,
                              std::string_view employee_uuid);

 private:
  SyncConflictService* service_;
};

// One of the server station's engine operations on a row that failed to sync: `done` as
// the message, or the engine's refusal as the error.
using EngineOperation = std::function<Status(const std::string& entity_type, const std::string& id)>;
APIResponse<NoData> RunEngineOperation(const EngineOperation& operation,
                                       const std::string& entity_type, const std::string& id,
                                       std::string_view done);

}  // namespace norvessa::routes::syncconflicts
