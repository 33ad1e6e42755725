/*
 * Converts employees, services, conventions and practitioners between their stored rows and their
 * wire records, and writes received records into the local tables. Going out, a function copies
 * the fields and turns stored flags into booleans. Coming in, a rowToApplySynced function builds
 * the statement's parameters, the matching applySynced function runs the statement, and Outcome
 * reduces its result to written, kept or failed. Employees need two more steps: their role is
 * resolved to a local id first, and a row that was kept back is checked for a user name conflict
 * afterwards.
 */
#include "modules/sync/staff_kinds.h"

#include <fmt/format.h>

#include <utility>

#include "core/helpers/accounts.h"
#include "core/helpers/quote.h"
#include "core/helpers/timestamps.h"

namespace norvessa::sync {
namespace {

// Any stored number other than 1 reads as false, 2 included. The way in writes only 1 or 0, so a
// flag that made the round trip is always one of these two.
bool Flag(std::int64_t stored) { return stored == 1; }

// The three bookkeeping times in their order, each to the stored form.
struct Stamps {
  std::string createdAt, updatedAt;
  std::optional<std::string> deletedAt;
};
// The times are read in the order created, updated, deleted, and the first that fails ends the
// conversion, so a record with several bad times reports only the earliest of them.
Result<Stamps> StampsOf(std::string_view created_at, std::string_view updated_at,
                        const std::optional<std::string>& deleted_at) {
  Stamps s;
  NV_ASSIGN_OR_RETURN(s.createdAt, helpers::NormalizeISOTimestamp(created_at));
  NV_ASSIGN_OR_RETURN(s.updatedAt, helpers::NormalizeISOTimestamp(updated_at));
  NV_ASSIGN_OR_RETURN(s.deletedAt, helpers::NormalizeISOTimestampPtr(deleted_at));
  return s;
}

// The statement's outcome: a row back is written, the no-rows error is the local row kept.
template <class R>
Result<bool> Outcome(const Result<R>& written) {
  // The three-way split matters to callers: having no row back is a normal result here, and
  // passing it on as an error would make a record that is merely older look like a failed write.
  if (written) return true;
  if (IsNoRows(written.error())) return false;
  return Fail(written.error());
}

}  // namespace

// The role name is a parameter because the employee row holds no name for it, only what the caller
// can look it up by; it is taken by value so that it can be moved into the record.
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
  r.isActive = Flag(e.IsActive);
  r.photoId = e.PhotoUuid;
  r.lastSyncedAt = e.LastSyncedAt;
  r.lastLoginAt = e.LastLoginAt;
  r.createdAt = e.CreatedAt;
  r.updatedAt = e.UpdatedAt;
  r.deletedAt = e.DeletedAt;
  return r;
}

wire::ServiceRow serviceToRow(const models::Service& s) {
  wire::ServiceRow r;
  r.id = s.Uuid;
  r.slug = s.Slug;
  r.name = s.Name;
  r.category = s.Category;
  r.price = s.Price;
  // The stored text is turned into a JSON value here and back into text by TextOfJsonValue on the
  // way in; the two calls must stay paired, for this column and for the metadata.
  r.specialtyIds = wire::JsonValueOfText(s.SpecialtyIds);
  r.isActive = Flag(s.IsActive);
  r.metadata = wire::JsonValueOfText(s.Metadata);
  r.isManual = Flag(s.IsManual);
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

wire::ConventionRow conventionToRow(const models::Convention& c) {
  wire::ConventionRow r;
  r.id = c.Uuid;
  r.name = c.Name;
  r.payerType = c.PayerType;
  r.payerReference = c.PayerReference;
  r.coverageMode = c.CoverageMode;
  r.coverageValue = c.CoverageValue;
  r.isActive = Flag(c.IsActive);
  r.notes = c.Notes;
  r.createdAt = c.CreatedAt;
  r.updatedAt = c.UpdatedAt;
  r.deletedAt = c.DeletedAt;
  return r;
}

wire::PractitionerRow practitionerToRow(const models::Practitioner& p) {
  wire::PractitionerRow r;
  r.id = p.Uuid;
  r.fullName = p.FullName;
  r.specialty = p.Specialty;
  r.title = p.Title;
  r.ordreNumber = p.OrdreNumber;
  r.phoneNumber = p.PhoneNumber;
  r.secondaryPhoneNumber = p.SecondaryPhoneNumber;
  r.email = p.Email;
  r.address = p.Address;
  r.bio = p.Bio;
  r.yearsOfExperience = p.YearsOfExperience;
  r.isActive = Flag(p.IsActive);
  r.createdAt = p.CreatedAt;
  r.updatedAt = p.UpdatedAt;
  r.deletedAt = p.DeletedAt;
  return r;
}

Result<models::ApplySyncedEmployeeParams> rowToApplySyncedEmployeeParams(
    models::Queries& q, const wire::EmployeeRow& r, bool adopt) {
  // Role ids are local to a database, so the record names its role and the id is looked up here.
  // This runs before the times are read, so with both a missing role and a bad time the role is
  // what gets reported.
  auto role = q.GetRoleByName(r.roleName);
  if (!role) {
    // Not the no-rows error itself: a role that is missing is no "local copy is newer".
    if (IsNoRows(role.error())) {
      const std::string name = helpers::Quote(r.roleName);
      return Fail(MakeError(fmt::format("resolving role {}: unknown role {}", name, name),
                            ErrorKind::kNotFound));
    }
    // Another failure of the lookup keeps its cause, wrapped with the role's name for context.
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
  p.Adopt = adopt ? 1 : 0;
  // Reads the DeletedAt just assigned, so it must stay below that line. A deleted employee claims
  // no user name and leaves this empty, which later also tells applySyncedEmployeeRow that no name
  // conflict can be the reason for a kept row.
  if (!p.DeletedAt) p.LiveUsername = helpers::FoldUsername(r.username);
  return p;
}

Result<models::ApplySyncedServiceParams> rowToApplySyncedServiceParams(const wire::ServiceRow& r,
                                                                       bool adopt) {
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedServiceParams p;
  p.Uuid = r.id;
  p.Slug = r.slug;
  p.Name = r.name;
  p.Category = r.category;
  p.Price = r.price;
  p.SpecialtyIds = wire::TextOfJsonValue(r.specialtyIds);
  p.IsActive = r.isActive ? 1 : 0;
  p.Metadata = wire::TextOfJsonValue(r.metadata);
  p.IsManual = r.isManual ? 1 : 0;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  // Carried as 1 or 0 because the decision is taken inside the statement, not in this code.
  p.Adopt = adopt ? 1 : 0;
  return p;
}

Result<models::ApplySyncedConventionParams> rowToApplySyncedConventionParams(
    const wire::ConventionRow& r, bool adopt) {
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedConventionParams p;
  p.Uuid = r.id;
  p.Name = r.name;
  p.PayerType = r.payerType;
  p.PayerReference = r.payerReference;
  p.CoverageMode = r.coverageMode;
  p.CoverageValue = r.coverageValue;
  p.IsActive = r.isActive ? 1 : 0;
  p.Notes = r.notes;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  p.Adopt = adopt ? 1 : 0;
  return p;
}

Result<models::ApplySyncedPractitionerParams> rowToApplySyncedPractitionerParams(
    const wire::PractitionerRow& r, bool adopt) {
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPractitionerParams p;
  p.Uuid = r.id;
  p.FullName = r.fullName;
  p.Specialty = r.specialty;
  p.Title = r.title;
  p.OrdreNumber = r.ordreNumber;
  p.PhoneNumber = r.phoneNumber;
  p.SecondaryPhoneNumber = r.secondaryPhoneNumber;
  p.Email = r.email;
  p.Address = r.address;
  p.Bio = r.bio;
  p.YearsOfExperience = r.yearsOfExperience;
  p.IsActive = r.isActive ? 1 : 0;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  p.Adopt = adopt ? 1 : 0;
  return p;
}

// Converts, writes, and then explains a row that was not written. A live employee with no row back
// is either blocked by its name, which is an error, or older than the local row, which is false; a
// deleted one returns false without the second query.
Result<bool> applySyncedEmployeeRow(models::Queries& q, const wire::EmployeeRow& row, bool adopt) {
  NV_ASSIGN_OR_RETURN(auto params, rowToApplySyncedEmployeeParams(q, row, adopt));
  NV_ASSIGN_OR_RETURN(bool written, Outcome(models::ApplySyncedEmployee(q, params)));
  if (written || !params.LiveUsername) return written;
  // The statement also keeps a row back while its name is taken: tell the two apart.
  NV_ASSIGN_OR_RETURN(bool taken, helpers::UsernameTaken(q, *params.LiveUsername, params.Uuid));
  // Reported as a constraint error so that a name conflict is not mistaken for the ordinary case
  // of a local row being kept.
  if (taken) return Fail(MakeError(std::string(kUsernameInUseText), ErrorKind::kConstraint));
  return false;
}

Result<bool> applySyncedServiceRow(models::Queries& q, const wire::ServiceRow& row, bool adopt) {
  NV_ASSIGN_OR_RETURN(auto params, rowToApplySyncedServiceParams(row, adopt));
  return Outcome(models::ApplySyncedService(q, params));
}

Result<bool> applySyncedConventionRow(models::Queries& q, const wire::ConventionRow& row,
                                      bool adopt) {
  NV_ASSIGN_OR_RETURN(auto params, rowToApplySyncedConventionParams(row, adopt));
  return Outcome(models::ApplySyncedConvention(q, params));
}

Result<bool> applySyncedPractitionerRow(models::Queries& q, const wire::PractitionerRow& row,
                                        bool adopt) {
  NV_ASSIGN_OR_RETURN(auto params, rowToApplySyncedPractitionerParams(row, adopt));
  return Outcome(models::ApplySyncedPractitioner(q, params));
}

}  // namespace norvessa::sync
