#pragma once

// Records of the audit-trail reader: one entry as the interface sees it, the counts per
// operation, the paged trail and one record's history.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/pagination.h"
#include "core/types/response.h"

namespace norvessa::routes::audit_logs {

template <class T>
using APIResponse = types::APIResponse<T>;

// `entityLabel` is given in the trail only, `changes` (the stored JSON text, not parsed) in
// a record's history only; absent keys are left out.
struct AuditLogEntry {
  std::string uuid = {};
  std::string employee_uuid = {};
  std::string employee_name = {};
  std::int64_t employee_number = 0;
  std::string operation_type = {};
  std::string entity_type = {};
  std::string entity_uuid = {};
  std::optional<std::string> entity_label = {};
  std::optional<std::string> details = {};
  std::optional<std::string> changes = {};
  std::string created_at = {};
  NV_JSON_FIELDS(AuditLogEntry, NV_FIELD("uuid", uuid), NV_FIELD("employeeUuid", employee_uuid),
                 NV_FIELD("employeeName", employee_name),
                 NV_FIELD("employeeNumber", employee_number),
                 NV_FIELD("operationType", operation_type), NV_FIELD("entityType", entity_type),
                 NV_FIELD("entityUuid", entity_uuid),
                 NV_FIELD_OMITEMPTY("entityLabel", entity_label),
                 NV_FIELD_OMITEMPTY("details", details), NV_FIELD_OMITEMPTY("changes", changes),
                 NV_FIELD("createdAt", created_at))
};

struct AuditLogStats {
  std::int64_t total = 0;
  std::int64_t create = 0;
  std::int64_t update = 0;
  std::int64_t delete_count = 0;
  std::int64_t restore = 0;
  std::int64_t view = 0;
  std::int64_t print = 0;
  NV_JSON_FIELDS(AuditLogStats, NV_FIELD("total", total), NV_FIELD("create", create),
                 NV_FIELD("update", update), NV_FIELD("delete", delete_count),
                 NV_FIELD("restore", restore), NV_FIELD("view", view), NV_FIELD("print", print))
};

struct ListAuditLogsResponse {
  std::vector<AuditLogEntry> logs = {};
  types::Pagination pagination = {};
  AuditLogStats stats = {};
  NV_JSON_FIELDS(ListAuditLogsResponse, NV_FIELD("logs", logs), NV_FIELD("pagination", pagination),
                 NV_FIELD("stats", stats))
};

struct EntityHistoryResponse {
  std::vector<AuditLogEntry> entries = {};
  NV_JSON_FIELDS(EntityHistoryResponse, NV_FIELD("entries", entries))
};

}  // namespace norvessa::routes::audit_logs
