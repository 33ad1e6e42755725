#pragma once

// audit_logs.sql: the audit log's row record and its insert. Entries are written once and
// never changed; the insert runs on the pool, never inside a caller's transaction.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace norvessa::models {

struct AuditLog {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string EmployeeUuid;
  std::string OperationType;
  std::string EntityType;
  std::string EntityUuid;
  std::optional<std::string> Details;
  std::optional<std::string> Changes;
  std::string CreatedAt;

  static constexpr std::array<std::string_view, 9> kColumns{
      "id",          "uuid",    "employee_uuid", "operation_type", "entity_type",
      "entity_uuid", "details", "changes",       "created_at"};
  auto Fields() {
    return std::tie(ID, Uuid, EmployeeUuid, OperationType, EntityType, EntityUuid, Details, Changes,
                    CreatedAt);
  }
};

struct CreateAuditLogParams {
  std::string Uuid;
  std::string EmployeeUuid;
  std::string OperationType;
  std::string EntityType;
  std::string EntityUuid;
  std::optional<std::string> Details;
  std::optional<std::string> Changes;
  auto Fields() const {
    return std::tie(Uuid, EmployeeUuid, OperationType, EntityType, EntityUuid, Details, Changes);
  }
};

inline constexpr std::string_view kCreateAuditLog = R"sql(-- name: CreateAuditLog :one
INSERT INTO audit_logs (uuid, employee_uuid, operation_type, entity_type, entity_uuid, details, changes)
VALUES (?, ?, ?, ?, ?, ?, ?)
RETURNING id, uuid, employee_uuid, operation_type, entity_type, entity_uuid, details, changes, created_at)sql";

}  // namespace norvessa::models
