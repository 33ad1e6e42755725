#pragma once

// employees.sql: the accounts table's row record and the statements that write it, look
// an account up by name and number new accounts. The joined row with the role object
// (EmployeeRow) sits in queries.h beside the statements that return it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

// The table row, as the upsert returns it.
struct Employee {
  std::int64_t ID = 0;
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

  static constexpr std::array<std::string_view, 16> kColumns{
      "id",         "uuid",           "employee_number", "role_id",       "username",
      "full_name",  "phone_number",   "email",           "password_hash", "is_active",
      "photo_uuid", "last_synced_at", "last_login_at",   "created_at",    "updated_at",
      "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, EmployeeNumber, RoleID, Username, FullName, PhoneNumber, Email,
               PasswordHash, IsActive, PhotoUuid, LastSyncedAt, LastLoginAt, CreatedAt, UpdatedAt,
               DeletedAt);
  }
};

struct UpsertEmployeeParams {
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

  template <class = void>
  auto Fields() const {
    return Tie(Uuid, EmployeeNumber, RoleID, Username, FullName, PhoneNumber, Email, PasswordHash,
               IsActive, PhotoUuid, LastSyncedAt);
  }
};

struct SetEmployeeActiveParams {
  std::int64_t IsActive = 0;
  std::string Uuid;

  template <class = void>
  auto Fields() const {
    return Tie(IsActive, Uuid);
  }
};

// The live accounts other than `ExcludeUuid` (empty: none excluded) that use `Username`.
struct CountEmployeesWithUsernameParams {
  std::string Username;
  std::string ExcludeUuid;

  template <class = void>
  auto Fields() const {
    return Tie(Username, ExcludeUuid);
  }
};

#define NV_EMPLOYEE_ROLE_SELECT                                                              \
  "SELECT e.id, e.uuid, e.employee_number, e.username, e.full_name, e.phone_number, "        \
  "e.email, e.password_hash, e.is_active, e.last_synced_at, e.last_login_at, e.photo_uuid, " \
  "e.created_at, e.updated_at, e.deleted_at, "                                               \
  "json_object('id', r.id, 'name', r.name, 'created_at', r.created_at) AS role, "            \
  "e.token_generation "                                                                      \
  "FROM employees e JOIN roles r ON r.id = e.role_id "

// Several live rows may share a name (rows arrive by sync); one of them, in no defined order.
inline constexpr std::string_view kGetEmployeeByUsername =
    "-- name: GetEmployeeByUsername :one\n" NV_EMPLOYEE_ROLE_SELECT
    "WHERE e.username = ? AND e.deleted_at IS NULL LIMIT 1";

inline constexpr std::string_view kListEmployees =
    "-- name: ListEmployees :many\n" NV_EMPLOYEE_ROLE_SELECT
    "WHERE e.deleted_at IS NULL ORDER BY e.full_name ASC";

#undef NV_EMPLOYEE_ROLE_SELECT

inline constexpr std::string_view kUpsertEmployee = R"sql(-- name: UpsertEmployee :one
INSERT INTO employees (uuid, employee_number, role_id, username, full_name, phone_number, email,
                       password_hash, is_active, photo_uuid, last_synced_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (uuid) DO UPDATE SET
  employee_number = excluded.employee_number,
  role_id = excluded.role_id,
  username = excluded.username,
  full_name = excluded.full_name,
  phone_number = excluded.phone_number,
  email = excluded.email,
  password_hash = excluded.password_hash,
  is_active = excluded.is_active,
  photo_uuid = excluded.photo_uuid,
  last_synced_at = excluded.last_synced_at,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
  -- A new password (the employee's own change or a reset) and a deactivation end the
  -- sessions issued before them. The right-hand sides read the row as it was.
  token_generation = employees.token_generation +
      (excluded.password_hash <> employees.password_hash OR
       (excluded.is_active = 0 AND employees.is_active <> 0))
RETURNING id, uuid, employee_number, role_id, username, full_name, phone_number, email,
          password_hash, is_active, photo_uuid, last_synced_at, last_login_at, created_at,
          updated_at, deleted_at)sql";

inline constexpr std::string_view kUpdateLastLogin = R"sql(-- name: UpdateLastLogin :exec
UPDATE employees
SET last_login_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ?)sql";

inline constexpr std::string_view kSetEmployeeActive = R"sql(-- name: SetEmployeeActive :exec
UPDATE employees
SET is_active = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    -- A deactivation ends the account's sessions for good: reactivating it later does not
    -- bring the old tokens back.
    token_generation = token_generation + (?1 = 0 AND is_active <> 0)
WHERE uuid = ?2 AND deleted_at IS NULL)sql";

// The table's AUTOINCREMENT counter; new accounts are numbered one above it.
inline constexpr std::string_view kGetEmployeeSequence =
    R"sql(-- name: GetEmployeeSequence :one
SELECT seq FROM sqlite_sequence WHERE name = 'employees')sql";

inline constexpr std::string_view kCountEmployeesWithUsername =
    R"sql(-- name: CountEmployeesWithUsername :one
SELECT COUNT(*) FROM employees WHERE username = ?1 AND uuid <> ?2 AND deleted_at IS NULL)sql";

}  // namespace norvessa::models
