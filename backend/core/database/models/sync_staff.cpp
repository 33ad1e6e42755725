/*
 * Reads and writes the synced rows of four tables: employees, services, conventions and
 * practitioners. Each has a feed that pages by (updated_at, id) and an upsert keyed by uuid that
 * replaces the local row only when the received one wins on time. The SQL is assembled from macros
 * for the column lists, the feed clause and the time test, which are undefined once the constants
 * are built. The public functions pass these constants and the caller's parameters to the query
 * helpers, and the last one describes them for the registry.
 */
#include "core/database/models/sync_staff.h"

#include "core/database/models/registry.h"

namespace norvessa::models {
namespace {

// Shared by the feed and the RETURNING clause, so a listed row and a written one fill Employee
// from the same columns. token_generation is left out, so a caller does not see from the returned
// row that the upsert raised it.
#define NV_SYNC_EMPLOYEE_COLUMNS                                                         \
  "id, uuid, employee_number, role_id, username, full_name, phone_number, email, "       \
  "password_hash, is_active, photo_uuid, last_synced_at, last_login_at, created_at, "   \
  "updated_at, deleted_at"
#define NV_SYNC_SERVICE_COLUMNS                                                       \
  "id, uuid, slug, name, category, price, specialty_ids, is_active, metadata, "       \
  "is_manual, created_at, updated_at, deleted_at"
#define NV_SYNC_CONVENTION_COLUMNS                                                    \
  "id, uuid, name, payer_type, payer_reference, coverage_mode, coverage_value, "      \
  "is_active, notes, created_at, updated_at, deleted_at"
// Wider than what the upsert writes: the Arabic texts, image, signature and employee link are read
// here but never set by a received record.
#define NV_SYNC_PRACTITIONER_COLUMNS                                                          \
  "id, uuid, full_name, full_name_arabic, specialty, specialty_arabic, title, ordre_number, " \
  "phone_number, secondary_phone_number, email, address, bio, years_of_experience, "          \
  "image_uuid, signature_uuid, employee_uuid, is_active, created_at, updated_at, deleted_at"

// A row value lets the (updated_at, id) index seek straight to the cursor.
#define NV_SYNC_FEED(table) \
  " FROM " table " WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3"

// The update runs when the local row is older, or as old when adopting.
#define NV_SYNC_NEWER(table, adopt)                                      \
  "WHERE " table ".updated_at < excluded.updated_at OR (" adopt " = 1 AND " table \
  ".updated_at = excluded.updated_at)\n"

// A caller pages by passing the updated_at and id of the last row it got. If three employees share
// 10:00 with ids 4, 5 and 6 and the page ends at 5, the cursor (10:00, 5) resumes at 6; a cursor
// of time alone would either repeat or lose rows. Deleted and inactive employees are included, so
// those changes travel as well.
constexpr std::string_view kListEmployeesChangedSince =
    "-- name: ListEmployeesChangedSince :many\n"
    "SELECT " NV_SYNC_EMPLOYEE_COLUMNS NV_SYNC_FEED("employees");

constexpr std::string_view kListServicesChangedSince =
    "-- name: ListServicesChangedSince :many\n"
    "SELECT " NV_SYNC_SERVICE_COLUMNS NV_SYNC_FEED("services");

constexpr std::string_view kListConventionsChangedSince =
    "-- name: ListConventionsChangedSince :many\n"
    "SELECT " NV_SYNC_CONVENTION_COLUMNS NV_SYNC_FEED("conventions");

constexpr std::string_view kListPractitionersChangedSince =
    "-- name: ListPractitionersChangedSince :many\n"
    "SELECT " NV_SYNC_PRACTITIONER_COLUMNS NV_SYNC_FEED("practitioners");

// The user-name guard is in the statement, so a local save between a check and the write
// cannot give two live accounts one name. A new password or a deactivation ends the
// account's sessions on this station too, as the local save does.
constexpr std::string_view kApplySyncedEmployee =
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
    NV_SYNC_NEWER("employees", "?16")
    "RETURNING " NV_SYNC_EMPLOYEE_COLUMNS;

// Twelve values are inserted and the thirteenth parameter, Adopt, serves only the time test. A
// column added to the insert shifts that number, so the "?13" given to the macro has to move with
// it and with the order in Fields(). Only a clash on uuid becomes an update; a clash on any other
// unique column is not absorbed by this clause.
constexpr std::string_view kApplySyncedService =
    "-- name: ApplySyncedService :one\n"
    "INSERT INTO services (uuid, slug, name, category, price, specialty_ids, is_active,\n"
    "                      metadata, is_manual, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  slug = excluded.slug,\n"
    "  name = excluded.name,\n"
    "  category = excluded.category,\n"
    "  price = excluded.price,\n"
    "  specialty_ids = excluded.specialty_ids,\n"
    "  is_active = excluded.is_active,\n"
    "  metadata = excluded.metadata,\n"
    "  is_manual = excluded.is_manual,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    NV_SYNC_NEWER("services", "?13")
    "RETURNING " NV_SYNC_SERVICE_COLUMNS;

// Eleven columns are bound, which puts Adopt at ?12. If the local row is at 10:05 and the received
// one at 10:05, Adopt 0 leaves the row and returns nothing, while Adopt 1 replaces all the listed
// columns, deleted_at included, so a received NULL there brings a deleted convention back.
constexpr std::string_view kApplySyncedConvention =
    "-- name: ApplySyncedConvention :one\n"
    "INSERT INTO conventions (uuid, name, payer_type, payer_reference, coverage_mode,\n"
    "                         coverage_value, is_active, notes, created_at, updated_at,\n"
    "                         deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  name = excluded.name,\n"
    "  payer_type = excluded.payer_type,\n"
    "  payer_reference = excluded.payer_reference,\n"
    "  coverage_mode = excluded.coverage_mode,\n"
    "  coverage_value = excluded.coverage_value,\n"
    "  is_active = excluded.is_active,\n"
    "  notes = excluded.notes,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    NV_SYNC_NEWER("conventions", "?12")
    "RETURNING " NV_SYNC_CONVENTION_COLUMNS;

// The columns missing from the insert list must stay missing from the SET list too: there,
// excluded would hold their defaults and wipe the local values. RETURNING still reads them, so the
// caller gets the station's own picture and employee link beside the received fields.
constexpr std::string_view kApplySyncedPractitioner =
    "-- name: ApplySyncedPractitioner :one\n"
    "INSERT INTO practitioners (uuid, full_name, specialty, title, ordre_number, phone_number,\n"
    "                           secondary_phone_number, email, address, bio,\n"
    "                           years_of_experience, is_active, created_at, updated_at,\n"
    "                           deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  full_name = excluded.full_name,\n"
    "  specialty = excluded.specialty,\n"
    "  title = excluded.title,\n"
    "  ordre_number = excluded.ordre_number,\n"
    "  phone_number = excluded.phone_number,\n"
    "  secondary_phone_number = excluded.secondary_phone_number,\n"
    "  email = excluded.email,\n"
    "  address = excluded.address,\n"
    "  bio = excluded.bio,\n"
    "  years_of_experience = excluded.years_of_experience,\n"
    "  is_active = excluded.is_active,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    NV_SYNC_NEWER("practitioners", "?16")
    "RETURNING " NV_SYNC_PRACTITIONER_COLUMNS;

#undef NV_SYNC_NEWER
#undef NV_SYNC_FEED
#undef NV_SYNC_PRACTITIONER_COLUMNS
#undef NV_SYNC_CONVENTION_COLUMNS
#undef NV_SYNC_SERVICE_COLUMNS
#undef NV_SYNC_EMPLOYEE_COLUMNS

}  // namespace

// Limit has to be set: its default of 0 gives an empty page, which looks like the end of the feed.
// A negative value removes the bound in SQLite. The same holds for the other three feeds.
Result<std::vector<Employee>> ListEmployeesChangedSince(Queries& q,
                                                        const StaffChangedSinceParams& params) {
  return QueryMany<Employee>(q.db(), kListEmployeesChangedSince, params);
}

Result<std::vector<Service>> ListServicesChangedSince(Queries& q,
                                                      const StaffChangedSinceParams& params) {
  return QueryMany<Service>(q.db(), kListServicesChangedSince, params);
}

Result<std::vector<Convention>> ListConventionsChangedSince(Queries& q,
                                                            const StaffChangedSinceParams& params) {
  return QueryMany<Convention>(q.db(), kListConventionsChangedSince, params);
}

Result<std::vector<Practitioner>> ListPractitionersChangedSince(
    Queries& q, const StaffChangedSinceParams& params) {
  return QueryMany<Practitioner>(q.db(), kListPractitionersChangedSince, params);
}

// The no-rows error has two causes here: the local row won on time, or another live employee holds
// LiveUsername, which stops the insert and the update alike. The employee's own row is excluded by
// uuid, so keeping a name is no clash. On an update, token_generation rises by 1 if the password
// hash changed or is_active went from nonzero to 0; both together still add 1, as the OR yields a
// single 0 or 1. Reactivation alone adds nothing.
Result<Employee> ApplySyncedEmployee(Queries& q, const ApplySyncedEmployeeParams& params) {
  return QueryOne<Employee>(q.db(), kApplySyncedEmployee, params);
}

Result<Service> ApplySyncedService(Queries& q, const ApplySyncedServiceParams& params) {
  return QueryOne<Service>(q.db(), kApplySyncedService, params);
}

Result<Convention> ApplySyncedConvention(Queries& q, const ApplySyncedConventionParams& params) {
  return QueryOne<Convention>(q.db(), kApplySyncedConvention, params);
}

// A practitioner unknown to this station is inserted whatever its updated_at, since the time test
// belongs to the update branch only.
Result<Practitioner> ApplySyncedPractitioner(Queries& q,
                                             const ApplySyncedPractitionerParams& params) {
  return QueryOne<Practitioner>(q.db(), kApplySyncedPractitioner, params);
}

// The types given here repeat those of the functions above by hand, so a change to a function's
// row or parameter type has to be made in both places.
void AppendSyncStaffStatements(std::vector<StatementInfo>& out) {
  using K = StatementKind;
  out.push_back(Describe<Employee, StaffChangedSinceParams>(kListEmployeesChangedSince, K::kMany));
  out.push_back(Describe<Service, StaffChangedSinceParams>(kListServicesChangedSince, K::kMany));
  out.push_back(
      Describe<Convention, StaffChangedSinceParams>(kListConventionsChangedSince, K::kMany));
  out.push_back(
      Describe<Practitioner, StaffChangedSinceParams>(kListPractitionersChangedSince, K::kMany));
  out.push_back(Describe<Employee, ApplySyncedEmployeeParams>(kApplySyncedEmployee, K::kOne));
  out.push_back(Describe<Service, ApplySyncedServiceParams>(kApplySyncedService, K::kOne));
  out.push_back(
      Describe<Convention, ApplySyncedConventionParams>(kApplySyncedConvention, K::kOne));
  out.push_back(
      Describe<Practitioner, ApplySyncedPractitionerParams>(kApplySyncedPractitioner, K::kOne));
}

}  // namespace norvessa::models
