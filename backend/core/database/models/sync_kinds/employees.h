#pragma once

// The employees kind's change feed and apply statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/employees.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// `Adopt` (1) writes on an equal updated_at too: the cloud's verdict settles a tie.
// `LiveUsername` is the record's user name folded, or NULL when the record is deleted: a
// live record is not written while another live employee uses that name, so login never
// meets two accounts of one name.
struct ApplySyncedEmployeeParams {
  std::string Uuid;
  std::int64_t EmployeeNumber = 0;
  std::int64_t RoleID = 0;
  std::string Username;
  std::string FullName;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> Email;
  std::string PasswordHash;
  std::int64_t IsActive = 0;
  std::optional<std::string> PhotoUuid;
  std::optional<std::string> LastSyncedAt;
  std::optional<std::string> LastLoginAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  AdoptFlag Adopt = 0;
  std::optional<std::string> LiveUsername;

  template <class = void>
  auto Fields() const {
    return Tie(Uuid, EmployeeNumber, RoleID, Username, FullName, PhoneNumber, Email, PasswordHash,
               IsActive, PhotoUuid, LastSyncedAt, LastLoginAt, CreatedAt, UpdatedAt, DeletedAt,
               Adopt, LiveUsername);
  }
};

#define NV_SYNC_EMPLOYEE_COLUMNS                                                      \
  "id, uuid, employee_number, role_id, username, full_name, phone_number, email, "    \
  "password_hash, is_active, photo_uuid, last_synced_at, last_login_at, created_at, " \
  "updated_at, deleted_at"

inline constexpr std::string_view kListEmployeesChangedSince =
    "-- name: ListEmployeesChangedSince :many\n"
    "SELECT " NV_SYNC_EMPLOYEE_COLUMNS
    " FROM employees WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// The user-name guard is in the statement, so a local save between a check and the write
// cannot give two live accounts one name. A new password or a deactivation ends the
// account's sessions on this station too, as the local save does.
inline constexpr std::string_view kApplySyncedEmployee =
    "-- name: ApplySyncedEmployee :one\n"
    "INSERT INTO employees (uuid, employee_number, role_id, username, full_name, phone_number,\n"
    "                       email, password_hash, is_active, photo_uuid, last_synced_at,\n"
    "                       last_login_at, created_at, updated_at, deleted_at)\n"
    "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15\n"
    "WHERE ?17 IS NULL OR NOT EXISTS (\n"
    "  SELECT 1 FROM employees other\n"
    "  WHERE other.username = ?17 AND other.uuid <> ?1 AND other.deleted_at IS NULL)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  employee_number = excluded.employee_number,\n"
    "  role_id = excluded.role_id,\n"
    "  username = excluded.username,\n"
    "  full_name = excluded.full_name,\n"
    "  phone_number = excluded.phone_number,\n"
    "  email = excluded.email,\n"
    "  password_hash = excluded.password_hash,\n"
    "  is_active = excluded.is_active,\n"
    "  photo_uuid = excluded.photo_uuid,\n"
    "  last_synced_at = excluded.last_synced_at,\n"
    "  last_login_at = excluded.last_login_at,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at,\n"
    "  token_generation = employees.token_generation +\n"
    "      (excluded.password_hash <> employees.password_hash OR\n"
    "       (excluded.is_active = 0 AND employees.is_active <> 0))\n"
    "WHERE employees.updated_at < excluded.updated_at\n"
    "   OR (?16 = 1 AND employees.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_EMPLOYEE_COLUMNS;

// The local copy a pulled record meets, soft-deleted or not.
inline constexpr std::string_view kGetEmployeeByUUIDIncludingDeleted =
    "-- name: GetEmployeeByUUIDIncludingDeleted :one\n"
    "SELECT " NV_SYNC_EMPLOYEE_COLUMNS " FROM employees WHERE uuid = ?";

#undef NV_SYNC_EMPLOYEE_COLUMNS

Result<std::vector<Employee>> ListEmployeesChangedSince(Dbtx& db, const ChangedSinceParams& params);
// The written row; the no-rows error when the stored copy kept its place.
Result<Employee> ApplySyncedEmployee(Dbtx& db, const ApplySyncedEmployeeParams& params);
Result<Employee> GetEmployeeByUUIDIncludingDeleted(Dbtx& db, std::string_view uuid);

}  // namespace norvessa::models
