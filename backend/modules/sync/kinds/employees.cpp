/*
 * Syncs employee accounts, whose role and login name need more care than a field copy. The role
 * travels by name: ToWire looks the name up from the local role id, and FromWire looks the local
 * id up from the name, so both directions query the store. FromWire also derives the folded login
 * name of a live employee, and Write uses it to tell a name clash from a local copy that is newer.
 */
#include "modules/sync/kinds/employees.h"

#include <fmt/format.h>

#include <utility>

#include "core/helpers/accounts.h"
#include "core/helpers/quote.h"
#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using EmployeesTraits = KindTraits<kinds::Employees>;

// The caller supplies the role name because the row holds only RoleID, which is not put on the
// wire.
wire::EmployeeRow employeeToRow(const models::Employee& e, std::string role_name) {
  wire::EmployeeRow r;
  r.id = e.Uuid;
  r.employeeNumber = e.EmployeeNumber;
  r.roleName = std::move(role_name);
  r.username = e.Username;
  r.fullName = e.FullName;
  r.phoneNumber = e.PhoneNumber;
  r.email = e.Email;
  r.passwordHash = e.PasswordHash;
  r.isActive = IsYes(e.IsActive);
  r.photoId = e.PhotoUuid;
  r.lastSyncedAt = e.LastSyncedAt;
  r.lastLoginAt = e.LastLoginAt;
  r.createdAt = e.CreatedAt;
  r.updatedAt = e.UpdatedAt;
  r.deletedAt = e.DeletedAt;
  return r;
}

Result<models::ApplySyncedEmployeeParams> rowToApplySyncedEmployeeParams(
    models::Queries& q, const wire::EmployeeRow& r) {
  // Resolved before the times, so a record with both an unknown role and a bad time reports the
  // role.
  auto role = q.GetRoleByName(r.roleName);
  if (!role) {
    // Not the no-rows error itself: a role that is missing is no "local copy is newer".
    if (IsNoRows(role.error())) {
      const std::string name = helpers::Quote(r.roleName);
      return Fail(MakeError(fmt::format("resolving role {}: unknown role {}", name, name),
                            ErrorKind::kNotFound));
    }
    // Other lookup failures keep their cause, wrapped with the quoted role name.
    return Fail(Wrap(fmt::format("resolving role {}", helpers::Quote(r.roleName)), role.error()));
  }
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedEmployeeParams p;
  p.Uuid = r.id;
  p.EmployeeNumber = r.employeeNumber;
  p.RoleID = role->ID;
  p.Username = r.username;
  p.FullName = r.fullName;
  p.PhoneNumber = r.phoneNumber;
  p.Email = r.email;
  p.PasswordHash = r.passwordHash;
  p.IsActive = r.isActive ? 1 : 0;
  p.PhotoUuid = r.photoId;
  p.LastSyncedAt = r.lastSyncedAt;
  p.LastLoginAt = r.lastLoginAt;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  // Must follow the DeletedAt assignment, since it tests the normalized value. A deleted employee
  // leaves LiveUsername unset and so claims no name, while a live one gets the folded form and
  // Username keeps the spelling received.
  if (!p.DeletedAt) p.LiveUsername = helpers::FoldUsername(r.username);
  return p;
}

Result<std::vector<models::Employee>> EmployeesTraits::Feed(models::Queries& q,
                                                            const PushCursor& after,
                                                            std::int64_t limit) {
  return models::ListEmployeesChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow EmployeesTraits::Sent(const models::Employee& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::EmployeeRow> EmployeesTraits::ToWire(models::Queries& q, const models::Employee& row) {
  auto role = q.GetRoleByID(row.RoleID);
  // A row whose role cannot be read is not sent with an empty role name; the error names the
  // employee.
  if (!role)
    return Fail(Wrap(fmt::format("resolving role for employee {}", row.Uuid), role.error()));
  return employeeToRow(row, std::move(role->Name));
}

Result<models::ApplySyncedEmployeeParams> EmployeesTraits::FromWire(
    models::Queries& q, const wire::EmployeeRow& record) {
  return rowToApplySyncedEmployeeParams(q, record);
}

Status EmployeesTraits::Write(models::Queries& q, const models::ApplySyncedEmployeeParams& params) {
  auto written = models::ApplySyncedEmployee(q.db(), params);
  // Success, an error other than no-rows, and a record without a live name are settled here. Only
  // a no-rows result for a live employee is ambiguous and needs the name check below.
  if (written || !IsNoRows(written.error()) || !params.LiveUsername) {
    if (!written) return Fail(written.error());
    return Ok();
  }
  // The statement also keeps a record back while its name is taken here: that is no
  // "local copy is newer", and the record is held until the name is free.
  NV_ASSIGN_OR_RETURN(bool taken, helpers::UsernameTaken(q, *params.LiveUsername, params.Uuid));
  // Reported as a constraint error so that it differs from the no-rows error returned when the
  // name is free.
  if (taken) return Fail(MakeError(std::string(kUsernameInUseText), ErrorKind::kConstraint));
  // The name is not the cause, so the original no-rows error goes back unchanged.
  return Fail(written.error());
}

Result<models::Employee> EmployeesTraits::ReadLocal(models::Queries& q,
                                                    const wire::EmployeeRow& record) {
  return models::GetEmployeeByUUIDIncludingDeleted(q.db(), record.id);
}

Result<Applied> applySyncedEmployeeRow(models::Queries& q, const wire::EmployeeRow& row,
                                       bool adopt) {
  return Family<kinds::Employees>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
