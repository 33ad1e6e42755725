/*
 * Turns away a history request that lacks a key and passes the rest to the service, to which the
 * controller holds only a pointer, so the service must outlive it.
 */
#include "routes/audit_logs/controllers.h"

#include "core/helpers/response.h"

namespace norvessa::routes::audit_logs {

APIResponse<EntityHistoryResponse> AuditLogController::GetEntityHistory(
    std::string_view entity_type, std::string_view entity_uuid) {
  // Checked before the service is called, so a missing key costs no query.
  if (entity_type.empty() || entity_uuid.empty()) {
    return APIResponse<EntityHistoryResponse>(false, helpers::kValidationFailedMessage,
                                              EntityHistoryResponse{}, kEntityKeysRequired);
  }
  return service_->GetEntityHistory(entity_type, entity_uuid);
}

AuditLogController NewAuditLogController(AuditLogService& service) {
  return AuditLogController(service);
}

}  // namespace norvessa::routes::audit_logs
