#pragma once

// The reader of the audit trail: the paged trail with its counts and the patient each entry
// concerns, and the history of one record. Nothing here writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "routes/audit_logs/types.h"

namespace norvessa::routes::audit_logs {

inline constexpr std::int64_t kDefaultPerPage = 20;

class AuditLogService {
 public:
  explicit AuditLogService(database::Pool& pool) : pool_(&pool) {}

  // A page or page size of 0 or less takes 1 or 20; the page size has no upper bound.
  APIResponse<ListAuditLogsResponse> ListAuditLogs(std::int64_t page, std::int64_t per_page,
                                                   std::string_view operation_type);
  APIResponse<EntityHistoryResponse> GetEntityHistory(std::string_view entity_type,
                                                      std::string_view entity_uuid);

  // The display name of the patient the record concerns, or nothing: a kind without a
  // lookup, a record not found (soft-deleted ones included), a failed read or an empty name.
  std::optional<std::string> resolveEntityLabel(std::string_view entity_type,
                                                std::string_view entity_uuid);

 private:
  database::Pool* pool_;
};

AuditLogService NewAuditLogService(database::Pool& pool);

// The last name, a space and the first name, the last name and the result trimmed of white
// space; without a last name the first name alone.
std::string patientDisplayName(std::string_view first_name,
                               const std::optional<std::string>& last_name);

}  // namespace norvessa::routes::audit_logs
