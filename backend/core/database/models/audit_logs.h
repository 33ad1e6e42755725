#pragma once

// audit_logs.sql: the audit log's row record, its insert, the paged trail with its counts
// and the history of one entity.
// Entries are written once and never changed; the insert runs on the pool, never inside a
// caller's transaction.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"
#include "core/database/models/patients.h"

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
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, EmployeeUuid, OperationType, EntityType, EntityUuid, Details, Changes,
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
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, EmployeeUuid, OperationType, EntityType, EntityUuid, Details, Changes);
  }
};

// An entry with the acting employee's row (soft-deleted employees included); an entry whose
// employee row is missing is not listed.
struct ListAuditLogsByEntityRow {
  AuditLog log;
  std::string EmployeeName;
  std::int64_t EmployeeNumber = 0;
  std::string EmployeeUuid_2;  // the joined employee's uuid, equal to log.EmployeeUuid

  static constexpr auto kColumns = ConcatColumns(
      AuditLog::kColumns,
      std::array<std::string_view, 3>{"employee_name", "employee_number", "employee_uuid_2"});
  template <class = void>
  auto Fields() {
    return TieAfter(log.Fields(), EmployeeName, EmployeeNumber, EmployeeUuid_2);
  }
};

// The trail's page reads the same joined row.
using ListAuditLogsRow = ListAuditLogsByEntityRow;

// OperationType empty: every operation.
struct ListAuditLogsParams {
  std::string OperationType;
  std::int64_t Offset = 0;
  std::int64_t Limit = 0;
  template <class = void>
  auto Fields() const {
    return Tie(OperationType, Offset, Limit);
  }
};

struct GetAuditLogStatsRow {
  std::int64_t Total = 0;
  std::int64_t CreateCount = 0;
  std::int64_t UpdateCount = 0;
  std::int64_t DeleteCount = 0;
  std::int64_t RestoreCount = 0;
  std::int64_t ViewCount = 0;
  std::int64_t PrintCount = 0;

  static constexpr std::array<std::string_view, 7> kColumns{
      "total", "create_count", "update_count", "delete_count", "restore_count", "view_count",
      "print_count"};
  template <class = void>
  auto Fields() {
    return Tie(Total, CreateCount, UpdateCount, DeleteCount, RestoreCount, ViewCount, PrintCount);
  }
};

struct ListAuditLogsByEntityParams {
  std::string EntityType;
  std::string EntityUuid;
  template <class = void>
  auto Fields() const {
    return Tie(EntityType, EntityUuid);
  }
};

inline constexpr std::string_view kCreateAuditLog = R"sql(-- name: CreateAuditLog :one
INSERT INTO audit_logs (uuid, employee_uuid, operation_type, entity_type, entity_uuid, details, changes)
VALUES (?, ?, ?, ?, ?, ?, ?)
RETURNING id, uuid, employee_uuid, operation_type, entity_type, entity_uuid, details, changes, created_at)sql";

// Newest first, without limit; entries of one instant keep the order they were written in,
// newest first.
inline constexpr std::string_view kListAuditLogsByEntity =
    R"sql(-- name: ListAuditLogsByEntity :many
SELECT a.id, a.uuid, a.employee_uuid, a.operation_type, a.entity_type, a.entity_uuid, a.details,
       a.changes, a.created_at, e.full_name AS employee_name, e.employee_number,
       e.uuid AS employee_uuid_2
FROM audit_logs a
JOIN employees e ON e.uuid = a.employee_uuid
WHERE a.entity_type = ? AND a.entity_uuid = ?
ORDER BY a.created_at DESC, a.id DESC)sql";

// The whole trail or one operation's entries, newest first, one page of them; entries of
// one instant keep the order they were written in, newest first.
inline constexpr std::string_view kListAuditLogs = R"sql(-- name: ListAuditLogs :many
SELECT a.id, a.uuid, a.employee_uuid, a.operation_type, a.entity_type, a.entity_uuid, a.details,
       a.changes, a.created_at, e.full_name AS employee_name, e.employee_number,
       e.uuid AS employee_uuid_2
FROM audit_logs a
JOIN employees e ON e.uuid = a.employee_uuid
WHERE (?1 = '' OR a.operation_type = ?1)
ORDER BY a.created_at DESC, a.id DESC
LIMIT ?3 OFFSET ?2)sql";

inline constexpr std::string_view kCountAuditLogs = R"sql(-- name: CountAuditLogs :one
SELECT COUNT(*) FROM audit_logs WHERE (?1 = '' OR operation_type = ?1))sql";

// Over the whole table, whatever a list's filter; "export" entries count in the total only.
inline constexpr std::string_view kGetAuditLogStats = R"sql(-- name: GetAuditLogStats :one
SELECT COUNT(*) AS total,
       COALESCE(SUM(operation_type = 'create'), 0) AS create_count,
       COALESCE(SUM(operation_type = 'update'), 0) AS update_count,
       COALESCE(SUM(operation_type = 'delete'), 0) AS delete_count,
       COALESCE(SUM(operation_type = 'restore'), 0) AS restore_count,
       COALESCE(SUM(operation_type = 'view'), 0) AS view_count,
       COALESCE(SUM(operation_type = 'print'), 0) AS print_count
FROM audit_logs)sql";

}  // namespace norvessa::models
