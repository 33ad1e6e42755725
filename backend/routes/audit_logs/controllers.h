#pragma once

// Forwards to the service; a history needs both its keys.

#include <cstdint>
#include <string_view>

#include "routes/audit_logs/services.h"

namespace norvessa::routes::audit_logs {

inline constexpr const char* kEntityKeysRequired = "entityType and entityUuid are required";

class AuditLogController {
 public:
  explicit AuditLogController(AuditLogService& service) : service_(&service) {}

  APIResponse<ListAuditLogsResponse> ListAuditLogs(std::int64_t page, std::int64_t per_page,
                                                   std::string_view operation_type) {
    return service_->ListAuditLogs(page, per_page, operation_type);
  }
  // The UUID's form is not checked: a history of an unknown record is simply empty.
  APIResponse<EntityHistoryResponse> GetEntityHistory(std::string_view entity_type,
                                                      std::string_view entity_uuid);

 private:
  AuditLogService* service_;
};

AuditLogController NewAuditLogController(AuditLogService& service);

}  // namespace norvessa::routes::audit_logs
