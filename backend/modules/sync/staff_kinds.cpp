#include "modules/sync/staff_kinds.h"

#include <fmt/format.h>

#include <utility>

#include "core/helpers/accounts.h"
#include "core/helpers/quote.h"
#include "core/helpers/timestamps.h"

namespace norvessa::sync {
namespace {

bool Flag(std::int64_t stored) { return stored == 1; }

// The three bookkeeping times in their order, each to the stored form.
struct Stamps {
  std::string created_at, updated_at;
  std::optional<std::string> deleted_at;
};
Result<Stamps> StampsOf(std::string_view created_at, std::string_view updated_at,
                        const std::optional<std::string>& deleted_at) {
  Stamps s;
  NV_ASSIGN_OR_RETURN(s.created_at, helpers::NormalizeISOTimestamp(created_at));
  NV_ASSIGN_OR_RETURN(s.updated_at, helpers::NormalizeISOTimestamp(updated_at));
  NV_ASSIGN_OR_RETURN(s.deleted_at, helpers::NormalizeISOTimestampPtr(deleted_at));
  return s;
}

// The statement's outcome: a row back is written, the no-rows error is the local row kept.
template <class R>
Result<bool> Outcome(const Result<R>& written) {
  if (written) return true;
  if (IsNoRows(written.error())) return false;
  return Fail(written.error());
}

}  // namespace

wire::EmployeeRow employeeToRow(const models::Employee& e, std::string role_name) {
  wire::EmployeeRow r;
  r.id = e.Uuid;
  r.employee_number = e.EmployeeNumber;
  r.role_name = std::move(role_name);
  r.username = e.Username;
  r.full_name = e.FullName;
  r.phone_number = e.PhoneNumber;
  r.email = e.Email;
  r.password_hash = e.PasswordHash;
  r.is_active = Flag(e.IsActive);
  r.photo_id = e.PhotoUuid;
  r.last_synced_at = e.LastSyncedAt;
  r.last_login_at = e.LastLoginAt;
  r.created_at = e.CreatedAt;
  r.updated_at = e.UpdatedAt;
  r.deleted_at = e.DeletedAt;
  return r;
}

wire::ServiceRow serviceToRow(const models::Service& s) {
  wire::ServiceRow r;
  r.id = s.Uuid;
  r.slug = s.Slug;
  r.name = s.Name;
  r.category = s.Category;
  r.price = s.Price;
  r.specialty_ids = wire::JsonValueOfText(s.SpecialtyIds);
  r.is_active = Flag(s.IsActive);
  r.metadata = wire::JsonValueOfText(s.Metadata);
  r.is_manual = Flag(s.IsManual);
  r.created_at = s.CreatedAt;
  r.updated_at = s.UpdatedAt;
  r.deleted_at = s.DeletedAt;
  return r;
}

wire::ConventionRow conventionToRow(const models::Convention& c) {
  wire::ConventionRow r;
  r.id = c.Uuid;
  r.name = c.Name;
  r.payer_type = c.PayerType;
  r.payer_reference = c.PayerReference;
  r.coverage_mode = c.CoverageMode;
  r.coverage_value = c.CoverageValue;
  r.is_active = Flag(c.IsActive);
  r.notes = c.Notes;
  r.created_at = c.CreatedAt;
  r.updated_at = c.UpdatedAt;
  r.deleted_at = c.DeletedAt;
  return r;
}

wire::PractitionerRow practitionerToRow(const models::Practitioner& p) {
  wire::PractitionerRow r;
  r.id = p.Uuid;
  r.full_name = p.FullName;
  r.specialty = p.Specialty;
  r.title = p.Title;
  r.ordre_number = p.OrdreNumber;
  r.phone_number = p.PhoneNumber;
  r.secondary_phone_number = p.SecondaryPhoneNumber;
  r.email = p.Email;
  r.address = p.Address;
  r.bio = p.Bio;
  r.years_of_experience = p.YearsOfExperience;
  r.is_active = Flag(p.IsActive);
  r.created_at = p.CreatedAt;
  r.updated_at = p.UpdatedAt;
  r.deleted_at = p.DeletedAt;
  return r;
}

Result<models::ApplySyncedEmployeeParams> rowToApplySyncedEmployeeParams(
    models::Queries& q, const wire::EmployeeRow& r, bool adopt) {
  auto role = q.GetRoleByName(r.role_name);
  if (!role) {
    // Not the no-rows error itself: a role that is missing is no "local copy is newer".
    if (IsNoRows(role.error())) {
      const std::string name = helpers::Quote(r.role_name);
      return Fail(MakeError(fmt::format("resolving role {}: unknown role {}", name, name),
                            ErrorKind::kNotFound));
    }
    return Fail(Wrap(fmt::format("resolving role {}", helpers::Quote(r.role_name)), role.error()));
  }
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.created_at, r.updated_at, r.deleted_at));
  models::ApplySyncedEmployeeParams p;
  p.Uuid = r.id;
  p.EmployeeNumber = r.employee_number;
  p.RoleID = role->ID;
  p.Username = r.username;
  p.FullName = r.full_name;
  p.PhoneNumber = r.phone_number;
  p.Email = r.email;
  p.PasswordHash = r.password_hash;
  p.IsActive = r.is_active ? 1 : 0;
  p.PhotoUuid = r.photo_id;
  p.LastSyncedAt = r.last_synced_at;
  p.LastLoginAt = r.last_login_at;
  p.CreatedAt = std::move(t.created_at);
  p.UpdatedAt = std::move(t.updated_at);
  p.DeletedAt = std::move(t.deleted_at);
  p.Adopt = adopt ? 1 : 0;
  if (!p.DeletedAt) p.LiveUsername = helpers::FoldUsername(r.username);
  return p;
}

Result<models::ApplySyncedServiceParams> rowToApplySyncedServiceParams(const wire::ServiceRow& r,
                                                                       bool adopt) {
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.created_at, r.updated_at, r.deleted_at));
  models::ApplySyncedServiceParams p;
  p.Uuid = r.id;
  p.Slug = r.slug;
  p.Name = r.name;
  p.Category = r.category;
  p.Price = r.price;
  p.SpecialtyIds = wire::TextOfJsonValue(r.specialty_ids);
  p.IsActive = r.is_active ? 1 : 0;
  p.Metadata = wire::TextOfJsonValue(r.metadata);
  p.IsManual = r.is_manual ? 1 : 0;
  p.CreatedAt = std::move(t.created_at);
  p.UpdatedAt = std::move(t.updated_at);
  p.DeletedAt = std::move(t.deleted_at);
  p.Adopt = adopt ? 1 : 0;
  return p;
}

Result<models::ApplySyncedConventionParams> rowToApplySyncedConventionParams(
    const wire::ConventionRow& r, bool adopt) {
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.created_at, r.updated_at, r.deleted_at));
  models::ApplySyncedConventionParams p;
  p.Uuid = r.id;
  p.Name = r.name;
  p.PayerType = r.payer_type;
  p.PayerReference = r.payer_reference;
  p.CoverageMode = r.coverage_mode;
  p.CoverageValue = r.coverage_value;
  p.IsActive = r.is_active ? 1 : 0;
  p.Notes = r.notes;
  p.CreatedAt = std::move(t.created_at);
  p.UpdatedAt = std::move(t.updated_at);
  p.DeletedAt = std::move(t.deleted_at);
  p.Adopt = adopt ? 1 : 0;
  return p;
}

Result<models::ApplySyncedPractitionerParams> rowToApplySyncedPractitionerParams(
    const wire::PractitionerRow& r, bool adopt) {
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.created_at, r.updated_at, r.deleted_at));
  models::ApplySyncedPractitionerParams p;
  p.Uuid = r.id;
  p.FullName = r.full_name;
  p.Specialty = r.specialty;
  p.Title = r.title;
  p.OrdreNumber = r.ordre_number;
  p.PhoneNumber = r.phone_number;
  p.SecondaryPhoneNumber = r.secondary_phone_number;
  p.Email = r.email;
  p.Address = r.address;
  p.Bio = r.bio;
  p.YearsOfExperience = r.years_of_experience;
  p.IsActive = r.is_active ? 1 : 0;
  p.CreatedAt = std::move(t.created_at);
  p.UpdatedAt = std::move(t.updated_at);
  p.DeletedAt = std::move(t.deleted_at);
  p.Adopt = adopt ? 1 : 0;
  return p;
}

Result<bool> applySyncedEmployeeRow(models::Queries& q, const wire::EmployeeRow& row, bool adopt) {
  NV_ASSIGN_OR_RETURN(auto params, rowToApplySyncedEmployeeParams(q, row, adopt));
  NV_ASSIGN_OR_RETURN(bool written, Outcome(models::ApplySyncedEmployee(q, params)));
  if (written || !params.LiveUsername) return written;
  // The statement also keeps a row back while its name is taken: tell the two apart.
  NV_ASSIGN_OR_RETURN(bool taken, helpers::UsernameTaken(q, *params.LiveUsername, params.Uuid));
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
