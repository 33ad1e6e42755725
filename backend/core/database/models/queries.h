/*
 * Declares the typed way into the database: a caller wraps a pool or transaction in a Queries,
 * passes a key or a params record, and gets a Result with a row record, a list or a number, or a
 * Status when there is nothing to hand back. The records and SQL come from the included model
 * headers, except for the migration and employee statements and the joined employee row, which are
 * defined here. Work that spans several calls goes through WithTx, so that its statements commit
 * or roll back together. Methods share no state but the database itself.
 */
#pragma once

// Queries: one method per SQL statement, over the pool or an open transaction. It holds
// its Dbtx and nothing else, so it is cheap to make for each operation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/appointments.h"
#include "core/database/models/audit_logs.h"
#include "core/database/models/configurations.h"
#include "core/database/models/consultations.h"
#include "core/database/models/convention_services.h"
#include "core/database/models/conventions.h"
#include "core/database/models/documents.h"
#include "core/database/models/drugs.h"
#include "core/database/models/employees.h"
#include "core/database/models/fields.h"
#include "core/database/models/lab_requests.h"
#include "core/database/models/notifications.h"
#include "core/database/models/patient_records.h"
#include "core/database/models/patients.h"
#include "core/database/models/payments.h"
#include "core/database/models/practitioners.h"
#include "core/database/models/prescriptions.h"
#include "core/database/models/query.h"
#include "core/database/models/reports.h"
#include "core/database/models/role_nav_access.h"
#include "core/database/models/roles.h"
#include "core/database/models/services.h"
#include "core/database/models/staff_schedules.h"
#include "core/database/models/stations.h"
#include "core/database/models/sync.h"
#include "core/database/models/sync_deletions.h"
#include "core/database/models/uploads.h"
#include "core/database/models/visit_history.h"
#include "core/database/models/visit_services.h"
#include "core/database/models/waitlist.h"
#include "core/database/pool.h"

namespace norvessa::models {

// ---- migrations.sql: the schema runner's own bookkeeping ----

inline constexpr std::string_view kListAppliedMigrations =
    R"sql(-- name: ListAppliedMigrations :many
SELECT name FROM migrations)sql";

// The statement doesn't skip a name that is already there, so the runner has to compare with
// kListAppliedMigrations first. Recorded in the same transaction as the migration's own changes,
// the name and the changes are kept or dropped together.
inline constexpr std::string_view kRecordMigration = R"sql(-- name: RecordMigration :exec
INSERT INTO migrations (name) VALUES (?))sql";

// ---- employees.sql: accounts with their role ----

struct EmployeeRow {
  std::int64_t ID = 0;
  std::string Uuid;
  std::int64_t EmployeeNumber = 0;
  std::string Username;
  std::string FullName;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> Email;
  // Part of all four row aliases below, so code that copies a whole row into a response would send
  // the hash along with it.
  std::string PasswordHash;
  // Neither kGetEmployeeByUUID nor kListEmployeesByRole filters on it, so deactivated accounts
  // come back too and the caller has to check.
  std::int64_t IsActive = 0;
  std::optional<std::string> LastSyncedAt;
  std::optional<std::string> LastLoginAt;
  std::optional<std::string> PhotoUuid;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // JSON text of the role object {"id", "name", "created_at"}; readers decode it.
  std::optional<std::string> Role;
  // Employee tokens carry the generation they were issued under; see the table file.
  std::int64_t TokenGeneration = 0;

  // role is the alias of the json_object expression and token_generation follows it. The SELECT
  // lists below keep this order, so a new column has to go to the same place in the array, in
  // Fields() and in each statement that yields an EmployeeRow.
  static constexpr std::array<std::string_view, 17> kColumns{"id",
                                                             "uuid",
                                                             "employee_number",
                                                             "username",
                                                             "full_name",
                                                             "phone_number",
                                                             "email",
                                                             "password_hash",
                                                             "is_active",
                                                             "last_synced_at",
                                                             "last_login_at",
                                                             "photo_uuid",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at",
                                                             "role",
                                                             "token_generation"};
  template <class = void>
  auto Fields() {
    // Role is tied as text. The JSON stays undecoded here, so a reader that needs just the account
    // does no parsing.
    return Tie(ID, Uuid, EmployeeNumber, Username, FullName, PhoneNumber, Email, PasswordHash,
               IsActive, LastSyncedAt, LastLoginAt, PhotoUuid, CreatedAt, UpdatedAt, DeletedAt,
               Role, TokenGeneration);
  }
};
using GetEmployeeByUUIDRow = EmployeeRow;
using ListEmployeesByRoleRow = EmployeeRow;
using GetEmployeeByUsernameRow = EmployeeRow;
using ListEmployeesRow = EmployeeRow;

// The inner join means an account whose role_id matches no role isn't found at all, rather than
// found with a NULL role. json_object builds one text value, such as
// {"id":2,"name":"nurse","created_at":"..."}, so the role's id, name and created_at don't clash
// with the employee's columns.
inline constexpr std::string_view kGetEmployeeByUUID = R"sql(-- name: GetEmployeeByUUID :one
SELECT e.id, e.uuid, e.employee_number, e.username, e.full_name, e.phone_number, e.email,
       e.password_hash, e.is_active, e.last_synced_at, e.last_login_at, e.photo_uuid,
       e.created_at, e.updated_at, e.deleted_at,
       json_object('id', r.id, 'name', r.name, 'created_at', r.created_at) AS role,
       e.token_generation
FROM employees e
JOIN roles r ON r.id = e.role_id
WHERE e.uuid = ? AND e.deleted_at IS NULL
LIMIT 1)sql";

// Same column list as kGetEmployeeByUUID, since both fill an EmployeeRow; a change to one has to
// be made in the other. A role name that doesn't exist gives an empty list, the same as a role
// nobody holds.
inline constexpr std::string_view kListEmployeesByRole =
    R"sql(-- name: ListEmployeesByRole :many
SELECT e.id, e.uuid, e.employee_number, e.username, e.full_name, e.phone_number, e.email,
       e.password_hash, e.is_active, e.last_synced_at, e.last_login_at, e.photo_uuid,
       e.created_at, e.updated_at, e.deleted_at,
       json_object('id', r.id, 'name', r.name, 'created_at', r.created_at) AS role,
       e.token_generation
FROM employees e
JOIN roles r ON r.id = e.role_id
WHERE r.name = ? AND e.deleted_at IS NULL
ORDER BY e.full_name ASC)sql";

// Copies are shallow: each points to the same Dbtx, so a copy made from a transaction's Queries
// still works inside that transaction and has no more use once it has ended.
class Queries {
 public:
  // Takes the address of db without owning it, so the pool or transaction has to outlive this
  // object and its copies. The non-const reference refuses a temporary at compile time, and
  // explicit keeps a Dbtx from turning into a Queries unnoticed.
  explicit Queries(Dbtx& db) : db_(&db) {}

  // A Queries over the transaction; the receiver is left as it was.
  Queries WithTx(database::Tx& tx) const { return Queries(tx); }
  // Gives the same pool or transaction back, so code that takes a Dbtx can join the work in
  // progress instead of opening its own connection. The method is const, but the Dbtx it returns
  // can be written through.
  Dbtx& db() const { return *db_; }

  // The statement has no ORDER BY, so the names form a set and say nothing of the order in which
  // they were applied.
  Result<std::vector<std::string>> ListAppliedMigrations();
  // Call it on a Queries made with WithTx for the migration's transaction; on the pool it would be
  // kept even if the migration were rolled back.
  Status RecordMigration(std::string_view name);

  // practitioners.sql (practitioner resolution)
  Result<std::int64_t> CountActivePractitioners();
  // Takes no key and yields one row, so its result can't show that there are others;
  // CountActivePractitioners is the call that tells one from several.
  Result<Practitioner> GetActivePractitioner();
  // The parameter is an optional string, so an employee reference that may be absent can be passed
  // as it is. A string_view doesn't convert to it implicitly; the caller has to make a std::string
  // first.
  Result<Practitioner> GetPractitionerByEmployeeUUID(
      const std::optional<std::string>& employee_uuid);

  // audit_logs.sql
  Result<AuditLog> CreateAuditLog(const CreateAuditLogParams& params);
  // Has its own row type, apart from ListAuditLogsRow, so code that renders one list can't take
  // the other without converting.
  Result<std::vector<ListAuditLogsByEntityRow>> ListAuditLogsByEntity(
      const ListAuditLogsByEntityParams& params);
  Result<std::vector<ListAuditLogsRow>> ListAuditLogs(const ListAuditLogsParams& params);
  // Takes the operation type alone, whereas ListAuditLogs takes a params record. A total shown
  // beside a list has to be asked for with the same type as the list.
  Result<std::int64_t> CountAuditLogs(std::string_view operation_type);
  Result<GetAuditLogStatsRow> GetAuditLogStats();

  // appointments.sql
  Result<Appointment> GetAppointmentByUUID(std::string_view uuid);
  Result<std::vector<ListAppointmentsRow>> ListAppointments(const ListAppointmentsParams& params);
  // A count holds only for the moment it was read. When it decides whether an appointment may be
  // written, run the count and the write through one WithTx, or another write can slip in between
  // them.
  Result<std::int64_t> CountAppointmentsInWindow(const CountAppointmentsInWindowParams& params);
  Result<std::int64_t> CountPatientAppointmentsOnDay(
      const CountPatientAppointmentsOnDayParams& params);
  Result<GetAppointmentStatsRow> GetAppointmentStats(const GetAppointmentStatsParams& params);
  Result<Appointment> UpsertAppointment(const UpsertAppointmentParams& params);
  // Takes a record of its own rather than the full upsert's, so a status change doesn't have to
  // carry the appointment's other values, which might have been read some time earlier.
  Result<Appointment> SetAppointmentStatus(const SetAppointmentStatusParams& params);
  Result<Appointment> SoftDeleteAppointment(std::string_view uuid);

  // waitlist.sql
  Result<std::vector<ListWaitlistEntriesRow>> ListWaitlistEntries(
      const ListWaitlistEntriesParams& params);
  Result<GetWaitlistStatsRow> GetWaitlistStats();
  Result<Waitlist> UpsertWaitlistEntry(const UpsertWaitlistEntryParams& params);
  Result<Waitlist> SetWaitlistStatus(const SetWaitlistStatusParams& params);
  // Adding the appointment and linking it are two statements. Done outside one transaction, a
  // failure of the second leaves an appointment that its waitlist entry doesn't know.
  Result<Waitlist> LinkWaitlistAppointment(const LinkWaitlistAppointmentParams& params);
  Result<Waitlist> SoftDeleteWaitlistEntry(std::string_view uuid);

  // consultations.sql
  Result<Consultation> GetConsultationByUUID(std::string_view uuid);
  Result<Consultation> UpsertConsultation(const UpsertConsultationParams& params);
  Result<Consultation> SoftDeleteConsultation(std::string_view uuid);
  // A count rather than a list, so it answers whether links exist without loading the
  // consultations.
  Result<std::int64_t> CountConsultationPatientLinks(
      const CountConsultationPatientLinksParams& params);
  Result<std::vector<ListConsultationsRow>> ListConsultations(
      const ListConsultationsParams& params);
  // consultation_attachments.sql
  Result<ConsultationAttachment> CreateConsultationAttachment(
      const CreateConsultationAttachmentParams& params);
  // Keyed by the consultation's uuid, while SoftDeleteConsultationAttachment takes the
  // attachment's own. Both are string_view, so the compiler doesn't catch a mix-up.
  Result<std::vector<ListConsultationAttachmentsRow>> ListConsultationAttachments(
      std::string_view consultation_uuid);
  Result<ConsultationAttachment> SoftDeleteConsultationAttachment(std::string_view uuid);
  // Runs kGetEmployeeByUUID: soft-deleted accounts aren't found, deactivated ones are. A caller
  // that admits someone on the strength of this row has to test IsActive as well.
  Result<GetEmployeeByUUIDRow> GetEmployeeByUUID(std::string_view uuid);
  // The name is matched against roles.name and the accounts come back by full name, deactivated
  // ones among them.
  Result<std::vector<ListEmployeesByRoleRow>> ListEmployeesByRole(std::string_view role_name);

  // employees.sql
  Result<GetEmployeeByUsernameRow> GetEmployeeByUsername(std::string_view username);
  // Its rows are EmployeeRow as well, so code written for one of the four employee reads works for
  // the others.
  Result<std::vector<ListEmployeesRow>> ListEmployees();
  // Returns an Employee, not the EmployeeRow that the reads give. A caller that needs the role as
  // JSON reads the account back with GetEmployeeByUUID.
  Result<Employee> UpsertEmployee(const UpsertEmployeeParams& params);
  // Returns only a Status, so an EmployeeRow loaded before the call still shows the old
  // LastLoginAt and has to be read again if it matters.
  Status UpdateLastLogin(std::string_view uuid);
  Status SetEmployeeActive(const SetEmployeeActiveParams& params);
  Result<std::int64_t> GetEmployeeSequence();
  // A count before a write isn't a reservation: two accounts checked at the same time can both see
  // 0. Checking and saving in one transaction narrows this to one writer, since SQLite allows a
  // single writer at a time.
  Result<std::int64_t> CountEmployeesWithUsername(const CountEmployeesWithUsernameParams& params);

  // practitioners.sql (active flag)
  Result<Practitioner> SetPractitionerActive(const SetPractitionerActiveParams& params);

  // practitioners.sql (profiles)
  Result<std::int64_t> CountPractitioners();
  Result<Practitioner> GetPractitionerByUUID(std::string_view uuid);
  Result<std::vector<Practitioner>> ListPractitioners();
  Result<Practitioner> UpsertPractitioner(const UpsertPractitionerParams& params);
  Result<Practitioner> SoftDeletePractitioner(std::string_view uuid);

  // roles.sql
  Result<Role> GetRoleByID(std::int64_t id);
  // Roles are looked up by integer id or by name, unlike the records around them that go by uuid.
  // kGetEmployeeByUUID joins on that id and kListEmployeesByRole filters on that name.
  Result<Role> GetRoleByName(std::string_view name);
  Result<std::vector<Role>> ListRoles();

  // role_nav_access.sql
  Status AddRoleNavAccess(const AddRoleNavAccessParams& params);
  Result<std::vector<ListRoleNavAccessRow>> ListRoleNavAccess();
  // Limited to one role by its integer id and returning RoleNavAccessKey, a smaller question than
  // ListRoleNavAccess, which takes no argument and has its own row type.
  Result<std::vector<RoleNavAccessKey>> ListRoleNavAccessByRole(std::int64_t role_id);
  Status DeleteRoleNavAccessKey(const DeleteRoleNavAccessKeyParams& params);
  // Addresses one row by uuid, where DeleteRoleNavAccessKey takes a params record. Choose by which
  // of the two the caller holds.
  Status DeleteRoleNavAccessByUUID(const std::optional<std::string>& uuid);

  // stations.sql
  Result<std::int64_t> CountStations();
  Result<Station> GetPrimaryStation();
  Result<Station> GetStationByUUID(std::string_view uuid);
  Result<std::vector<Station>> ListStations();
  Result<Station> UpsertStationByUUID(const UpsertStationByUUIDParams& params);
  // Hands back the station, while UpdateStationPrimary takes the same uuid and reports only
  // success or failure. Neither takes the uuid of the station that was primary before.
  Result<Station> SetStationPrimary(std::string_view uuid);
  Status UpdateStationPrimary(std::string_view uuid);
  Status DeleteStationByUUID(std::string_view uuid);
  Status RestoreStationByUUID(std::string_view uuid);
  // Has the same signature as DeleteStationByUUID and RestoreStationByUUID, so a wrong choice
  // among the three compiles; the name at the call site is the only guard.
  Status PermanentDeleteStationByUUID(std::string_view uuid);

  // staff_schedules.sql
  Result<StaffSchedule> GetStaffScheduleByUUID(std::string_view uuid);
  Result<std::vector<ListAllStaffSchedulesRow>> ListAllStaffSchedules();
  Result<StaffSchedule> UpsertStaffSchedule(const UpsertStaffScheduleParams& params);
  Result<StaffSchedule> SoftDeleteStaffSchedule(std::string_view uuid);

  // sync_deletions.sql
  Status CreateSyncDeletion(const CreateSyncDeletionParams& params);

  // sync.sql, sync_quarantine.sql
  Result<SyncState> GetSyncState(std::string_view entity_type);
  Result<SyncState> UpsertSyncState(const UpsertSyncStateParams& params);
  // Limited to one entity type, whereas ListSyncQuarantine takes no argument, so a per-type number
  // needn't be worked out from the whole list.
  Result<std::int64_t> CountSyncQuarantineForEntity(std::string_view entity_type);
  Result<std::vector<SyncQuarantine>> ListSyncQuarantine();
  Status UpsertSyncQuarantine(const UpsertSyncQuarantineParams& params);
  // Takes a record rather than a bare uuid; build it from the entry being released, so that it
  // names the same item as the upsert did.
  Status DeleteSyncQuarantine(const DeleteSyncQuarantineParams& params);

  // uploads.sql
  Result<bool> CheckUploadExists(const CheckUploadExistsParams& params);
  Result<Upload> CreateUpload(const CreateUploadParams& params);
  Result<Upload> UpsertUploadByFilename(const UpsertUploadByFilenameParams& params);
  Result<Upload> UpdateUploadByFilename(const UpdateUploadByFilenameParams& params);
  Result<Upload> GetUploadByUUID(std::string_view uuid);
  // Takes a string_view just as GetUploadByUUID does, so passing a filename to the wrong one
  // compiles and just looks for a uuid that isn't there.
  Result<Upload> GetUploadByFilename(std::string_view filename);
  Result<Upload> MarkUploadAsSynced(const MarkUploadAsSyncedParams& params);
  // One call for several uploads, so they are marked by one statement and not by a loop that could
  // stop halfway.
  Status MarkMultipleUploadsAsSynced(const MarkMultipleUploadsAsSyncedParams& params);
  Result<std::vector<Upload>> GetPendingSyncUploads();
  // Same signature as GetPendingSyncUploads, yet a separate method with its own statement. A
  // change to what one of them selects doesn't reach the other, nor
  // GetPendingSyncUploadsWithLimit.
  Result<std::vector<Upload>> ListPendingUploads();
  Result<std::vector<Upload>> GetPendingSyncUploadsWithLimit(std::int64_t limit);
  Result<std::vector<Upload>> ListSyncedUploads();
  Result<std::vector<Upload>> ListUploadsWithPagination(
      const ListUploadsWithPaginationParams& params);
  Result<std::int64_t> CountUploads();
  Result<std::int64_t> CountPendingUploads();
  // CountPendingUploads has the same signature, and the two are separate methods as well; whoever
  // redefines what is pending has to look at both counts and the lists.
  Result<std::int64_t> GetPendingUploadsCount();
  Result<std::int64_t> GetSyncedUploadsCount();
  Status DeleteUploadByUUID(std::string_view uuid);
  Status DeleteUploadByFilename(std::string_view filename);

  // patients.sql
  Result<Patient> UpsertPatient(const UpsertPatientParams& params);
  Result<Patient> GetPatientByUUID(std::string_view uuid);
  Result<std::vector<ListPatientsRow>> ListPatients(const ListPatientsParams& params);
  Result<std::int64_t> CountPatients(std::string_view search);
  Result<std::vector<SearchPatientsRow>> SearchPatients(const SearchPatientsParams& params);
  Result<std::int64_t> CountSearchedPatients(const CountSearchedPatientsParams& params);
  // Shares its params type with CountSearchedPatients, so one record built from the user's search
  // serves both and the two can't be given different filters by accident.
  Result<CountIndexedPatientsRow> CountIndexedPatients(const CountSearchedPatientsParams& params);
  Result<GetPatientStatsRow> GetPatientStats();
  // Returns a list because a date of birth doesn't single out a person. It is a way to gather
  // candidates, which the caller then compares on other fields.
  Result<std::vector<Patient>> FindPatientsByDateOfBirth(
      const std::optional<std::string>& date_of_birth);
  Result<std::vector<Patient>> FindPatientsByLastName(const std::optional<std::string>& last_name);
  Result<std::vector<Patient>> FindPatientsByIndexedLastName(
      const FindPatientsByIndexedLastNameParams& params);
  // Also a list, although an id suggests one person. The caller has to decide what several matches
  // mean instead of taking the first.
  Result<std::vector<Patient>> FindPatientsByNationalID(
      const std::optional<std::string>& national_id);
  Result<std::vector<Patient>> FindPatientsByPhoneNumber(
      const std::optional<std::string>& phone_number);
  Result<Patient> SetPatientActive(const SetPatientActiveParams& params);
  Result<Patient> SoftDeletePatient(std::string_view uuid);

  // The patient's child records (patient_records.h)
  Result<PatientAllergy> GetPatientAllergyByUUID(std::string_view uuid);
  // The allergy, condition, history, contact, medication and vaccination groups follow one
  // pattern: get and soft-delete take the record's own uuid, the list takes the patient's, the
  // upsert a params record. Both uuids are string_view, so passing a patient's uuid to a get
  // compiles and names no such record.
  Result<std::vector<PatientAllergy>> ListPatientAllergies(std::string_view patient_uuid);
  Result<PatientAllergy> SoftDeletePatientAllergy(std::string_view uuid);
  Result<PatientAllergy> UpsertPatientAllergy(const UpsertPatientAllergyParams& params);
  Result<PatientCondition> GetPatientConditionByUUID(std::string_view uuid);
  Result<std::vector<PatientCondition>> ListPatientConditions(std::string_view patient_uuid);
  Result<PatientCondition> SoftDeletePatientCondition(std::string_view uuid);
  Result<PatientCondition> UpsertPatientCondition(const UpsertPatientConditionParams& params);
  Result<PatientMedicalHistory> GetPatientMedicalHistoryByUUID(std::string_view uuid);
  Result<std::vector<PatientMedicalHistory>> ListPatientMedicalHistory(
      std::string_view patient_uuid);
  Result<PatientMedicalHistory> SoftDeletePatientMedicalHistory(std::string_view uuid);
  Result<PatientMedicalHistory> UpsertPatientMedicalHistory(
      const UpsertPatientMedicalHistoryParams& params);
  Result<PatientEmergencyContact> GetPatientEmergencyContactByUUID(std::string_view uuid);
  Result<std::vector<PatientEmergencyContact>> ListPatientEmergencyContacts(
      std::string_view patient_uuid);
  Result<PatientEmergencyContact> SoftDeletePatientEmergencyContact(std::string_view uuid);
  Result<PatientEmergencyContact> UpsertPatientEmergencyContact(
      const UpsertPatientEmergencyContactParams& params);
  Result<PatientMedication> GetPatientMedicationByUUID(std::string_view uuid);
  Result<std::vector<PatientMedication>> ListPatientMedications(std::string_view patient_uuid);
  Result<PatientMedication> SoftDeletePatientMedication(std::string_view uuid);
  Result<PatientMedication> UpsertPatientMedication(const UpsertPatientMedicationParams& params);
  Result<PatientVaccination> GetPatientVaccinationByUUID(std::string_view uuid);
  Result<std::vector<PatientVaccination>> ListPatientVaccinations(std::string_view patient_uuid);
  Result<PatientVaccination> SoftDeletePatientVaccination(std::string_view uuid);
  Result<PatientVaccination> UpsertPatientVaccination(const UpsertPatientVaccinationParams& params);
  Result<PatientConventionEnrollment> GetConventionEnrollmentByUUID(std::string_view uuid);
  Result<PatientConventionEnrollment> SoftDeleteConventionEnrollment(std::string_view uuid);
  Result<PatientConventionEnrollment> UpsertConventionEnrollment(
      const UpsertConventionEnrollmentParams& params);
  // Returns a row type of its own and not the PatientConventionEnrollment that the get, upsert and
  // soft-delete use, so this group breaks the pattern of the six before it.
  Result<std::vector<ListConventionEnrollmentsRow>> ListConventionEnrollments(
      std::string_view patient_uuid);
  // Takes the patient's uuid, not a contact's. When it runs ahead of
  // UpsertPatientEmergencyContact, put both in one transaction, or a failure of the second leaves
  // the first applied alone.
  Status ClearPrimaryEmergencyContacts(std::string_view patient_uuid);
  Result<std::vector<PatientMedication>> ListActivePatientMedications(
      std::string_view patient_uuid);
  Result<PatientMedication> StopPatientMedication(const StopPatientMedicationParams& params);
  // Takes no patient, so the result isn't limited to one person by the caller; the row type is its
  // own for the same list.
  Result<std::vector<ListPatientVaccinationsDueRow>> ListPatientVaccinationsDue(
      const std::optional<std::string>& due_by);
  Result<std::vector<ListMatchingAllergiesForDrugRow>> ListMatchingAllergiesForDrug(
      const ListMatchingAllergiesForDrugParams& params);

  // A patient's latest visits and their totals (visit_history.h)
  Result<std::vector<ListRecentPatientAppointmentsRow>> ListRecentPatientAppointments(
      const ListRecentPatientAppointmentsParams& params);
  Result<std::vector<ListRecentPatientConsultationsRow>> ListRecentPatientConsultations(
      const ListRecentPatientConsultationsParams& params);
  // This and CountPatientAppointments take the patient alone, with no limit, so they can exceed
  // the length of the matching recent list.
  Result<std::int64_t> CountPatientConsultations(std::string_view patient_uuid);
  Result<std::int64_t> CountPatientAppointments(std::string_view patient_uuid);

  // conventions.sql
  Result<Convention> GetConventionByUUID(std::string_view uuid);
  // The row whatever its deletion, for a bill that keeps a retired convention's terms.
  Result<Convention> GetConventionByUUIDIncludingDeleted(std::string_view uuid);
  Result<Convention> GetActiveConventionByPayerType(std::string_view payer_type);
  // An int64 rather than a bool, passed to SQL as a number; a C++ bool given here converts to 0 or
  // 1.
  Result<std::vector<Convention>> ListConventions(std::int64_t active_only);
  Result<Convention> UpsertConvention(const UpsertConventionParams& params);
  Result<Convention> SoftDeleteConvention(std::string_view uuid);

  // convention_services.sql
  Result<std::vector<std::string>> ListConventionServiceUuids(std::string_view convention_uuid);
  Status CreateConventionServiceLink(const CreateConventionServiceLinkParams& params);
  // Same parameter and result type as ListConventionServiceUuids, so one can be called for the
  // other without a compile error. They are separate methods, and a change to one has to be
  // weighed for the other.
  Result<std::vector<std::string>> ListConventionServiceUuidsByConvention(
      std::string_view convention_uuid);
  Result<std::vector<Service>> ListServicesForConvention(std::string_view convention_uuid);
  // Takes the convention's uuid, whereas DeleteConventionServiceLinkByUUID takes the link's own.
  // To replace a convention's services, call this before CreateConventionServiceLink and in the
  // same transaction: afterwards it would find the new links under the same convention.
  Status DeleteConventionServiceLinks(std::string_view convention_uuid);
  Status DeleteConventionServiceLinkByUUID(std::string_view uuid);

  // services.sql
  Result<std::vector<Service>> ListServices(const ListServicesParams& params);
  Result<std::int64_t> CountServices(const CountServicesParams& params);
  // The no-rows error when the slug is taken already.
  Result<Service> SeedService(const SeedServiceParams& params);
  Result<Service> UpsertService(const UpsertServiceParams& params);
  Result<Service> SetServiceActive(const SetServiceActiveParams& params);
  Result<Service> SoftDeleteService(std::string_view uuid);

  // service_lab_tests.sql: bundle links
  Status CreateServiceComponentLink(const CreateServiceComponentLinkParams& params);
  Result<std::vector<std::string>> ListServiceComponentUuidsByService(
      std::string_view service_uuid);
  // Loads the component services themselves, where ListServiceComponentUuidsByService gives only
  // their uuids, enough for comparing two sets.
  Result<std::vector<Service>> ListServiceComponents(std::string_view service_uuid);
  // Keyed by the service's uuid, the next method by the link's. As with conventions, a replacement
  // deletes first and creates second.
  Status DeleteServiceComponentLinks(std::string_view service_uuid);
  Status DeleteServiceComponentLinkByUUID(std::string_view uuid);

  // visit_services.sql
  Result<VisitService> UpsertVisitService(const UpsertVisitServiceParams& params);
  Result<VisitService> GetVisitServiceByUUID(std::string_view uuid);
  Result<VisitService> FindVisitServiceByAppointmentAndService(
      const FindVisitServiceByAppointmentAndServiceParams& params);
  Result<std::vector<VisitService>> ListVisitServices(std::string_view appointment_uuid);
  // A double, while SumPaymentTransactions gives whole centimes in an int64, so the two aren't
  // directly comparable. Converting by truncation can lose a centime: 19.99 * 100 is
  // 1998.9999999999998 in binary floating point, which cuts to 1998 but rounds to 1999.
  Result<double> GetVisitServicesTotal(std::string_view appointment_uuid);
  Result<VisitService> SoftDeleteVisitService(std::string_view uuid);

  // payments.sql: payments
  Result<Payment> GetPaymentByUUID(std::string_view uuid);
  Result<Payment> GetPaymentByAppointment(std::string_view appointment_uuid);
  Result<std::vector<ListPaymentsRow>> ListPayments(const ListPaymentsParams& params);
  Result<std::int64_t> CountPayments(const CountPaymentsParams& params);
  // Every payment created in [start, end), soft-deleted ones included.
  Result<std::int64_t> CountPaymentsInYear(const CountPaymentsInYearParams& params);
  Result<Payment> CreatePayment(const CreatePaymentParams& params);
  // The payment has several narrow updates, each with its own params record. Two of them in a row
  // are two statements, so a change that needs both goes through one transaction.
  Result<Payment> UpdatePaymentHeader(const UpdatePaymentHeaderParams& params);
  Result<Payment> UpdatePaymentStatus(const UpdatePaymentStatusParams& params);
  Result<Payment> SetPaymentTerminal(const SetPaymentTerminalParams& params);
  Result<Payment> UpdatePaymentDiscount(const UpdatePaymentDiscountParams& params);
  Result<Payment> UpdateInsurerClaim(const UpdateInsurerClaimParams& params);
  Result<Payment> SoftDeletePayment(std::string_view uuid);
  // The appointment's payment whatever its deletion.
  Result<Payment> GetPaymentByAppointmentIncludingDeleted(std::string_view appointment_uuid);
  // Live again, "pending", no cancellation; the reopening of a missed visit alone uses it.
  Result<Payment> ReopenPayment(const ReopenPaymentParams& params);

  // payments.sql: transactions
  Result<PaymentTransaction> UpsertPaymentTransaction(
      const UpsertPaymentTransactionParams& params);
  // Run it in the same transaction as the IsTransactionReversed check that precedes it; otherwise
  // two requests can both see an unreversed transaction and each write a reversal.
  Result<PaymentTransaction> CreateTransactionReversal(
      const CreateTransactionReversalParams& params);
  Result<PaymentTransaction> GetPaymentTransactionByUUID(std::string_view uuid);
  Result<std::vector<PaymentTransaction>> ListPaymentTransactions(std::string_view payment_uuid);
  Result<PaymentTransaction> SoftDeletePaymentTransaction(std::string_view uuid);
  // The collected sum in whole centimes: centimes(amount) over the live rows, 0 for none.
  Result<std::int64_t> SumPaymentTransactions(std::string_view payment_uuid);
  // A failed query isn't a no: a caller that reads an error as unreversed could reverse the same
  // transaction twice.
  Result<bool> IsTransactionReversed(const std::optional<std::string>& transaction_uuid);
  Result<PaymentTransaction> GetReversalTransaction(
      const std::optional<std::string>& transaction_uuid);
  // Oldest first (created_at, then id).
  Result<std::vector<PaymentTransaction>> ListReversableTransactions(
      std::string_view payment_uuid);

  // payments.sql: line items and revisions
  Result<PaymentLineItem> CreatePaymentLineItem(const CreatePaymentLineItemParams& params);
  Result<std::vector<PaymentLineItem>> ListPaymentLineItems(std::string_view payment_uuid);
  // Takes the payment's uuid, so it can't drop a single line. When a bill's lines are replaced it
  // has to come before CreatePaymentLineItem, since new lines bear the same payment uuid and would
  // be caught too.
  Status SoftDeletePaymentLineItems(std::string_view payment_uuid);
  Result<PaymentRevision> CreatePaymentRevision(const CreatePaymentRevisionParams& params);
  Result<std::vector<PaymentRevision>> ListPaymentRevisions(std::string_view payment_uuid);

  // payments.sql: across payments
  Result<GetPaymentTotalsRow> GetPaymentTotals(const GetPaymentTotalsParams& params);
  Result<std::vector<ListPaymentsWithStaleStatusRow>> ListPaymentsWithStaleStatus();
  // notifications.sql (the inbox)
  Result<Notification> CreateNotificationIfNotExists(
      const CreateNotificationIfNotExistsParams& params);
  Result<std::vector<Notification>> ListNotifications(std::int64_t limit);
  Result<std::int64_t> CountUnreadNotifications();
  Result<Notification> MarkNotificationRead(std::string_view uuid);
  // Takes neither a uuid nor a user, so the caller can't narrow it; MarkNotificationRead is the
  // call for one entry.
  Status MarkAllNotificationsRead();
  Result<Notification> DismissNotification(std::string_view uuid);
  // notifications.sql (the scanner's overdue queries; rows in no particular order)
  Result<std::vector<std::string>> ListNotificationDedupeKeys();
  Result<std::vector<ListOverdueScheduledAppointmentsRow>> ListOverdueScheduledAppointments(
      std::string_view cutoff);
  // Each of the three overdue queries takes its own cutoff, so the scanner can allow a different
  // delay for each kind. The row types differ, so each list needs its own handling.
  Result<std::vector<ListOverdueFollowUpsRow>> ListOverdueFollowUps(std::string_view cutoff);
  Result<std::vector<ListOverdueLabResultsRow>> ListOverdueLabResults(std::string_view cutoff);

  // configurations.sql
  Result<std::optional<std::string>> GetConfiguration(std::string_view key);
  Result<Configuration> UpsertConfiguration(const UpsertConfigurationParams& params);

  // drugs.sql, drug_interaction_classes.sql, drug_interaction_class_members.sql and
  // drug_interaction_pairs.sql (drugs.h)
  Result<std::vector<ListDrugsRow>> ListDrugs(const ListDrugsParams& params);
  Result<std::int64_t> CountDrugs(const CountDrugsParams& params);
  Result<GetDrugStatsRow> GetDrugStats();
  Result<Drug> GetDrugByUuid(std::string_view uuid);
  // Drugs can lack a catalogue id, as the optional CatalogID of LinkedDrugRow shows, so this
  // lookup doesn't reach every drug; GetDrugByUuid is the one for a reference held by another
  // record.
  Result<Drug> GetDrugByCatalogID(const std::optional<std::string>& catalog_id);
  Result<Drug> UpsertDrug(const UpsertDrugParams& params);
  // Reports only a Status, unlike UpsertDrug, so a bulk import doesn't build a Drug for each row.
  // Running an import in one transaction also spares SQLite a commit for each drug.
  Status ImportCatalogDrug(const ImportCatalogDrugParams& params);
  Result<Drug> SoftDeleteDrug(std::string_view uuid);
  Result<std::vector<DrugInteractionClass>> ListDrugInteractionClasses();
  Result<DrugInteractionClass> GetDrugInteractionClassByName(std::string_view name);
  Result<DrugInteractionClass> GetDrugInteractionClassByUuid(std::string_view uuid);
  Result<DrugInteractionClass> UpsertDrugInteractionClassByName(
      const UpsertDrugInteractionClassByNameParams& params);
  Result<std::int64_t> CountDrugInteractionClassMembers();
  Result<std::vector<ListDrugsForInteractionTaggingRow>> ListDrugsForInteractionTagging();
  Status CreateDrugInteractionClassMember(const CreateDrugInteractionClassMemberParams& params);
  // Addresses the memberships by drug. Retagging a drug deletes first and then calls
  // CreateDrugInteractionClassMember, in one transaction, so readers don't see the drug without
  // its classes.
  Status DeleteDrugInteractionClassMembersForDrug(std::string_view drug_uuid);
  Result<std::int64_t> CountDrugInteractionPairs();
  Status CreateDrugInteractionPair(const CreateDrugInteractionPairParams& params);
  Result<std::vector<ListAllDrugInteractionPairsRow>> ListAllDrugInteractionPairs();
  // Shares ListAllDrugInteractionPairsRow with the full list, so the same checking code can work
  // on either result.
  Result<std::vector<ListAllDrugInteractionPairsRow>> ListDrugInteractionPairsTouching(
      const ListDrugInteractionPairsTouchingParams& params);
  // Two layers: the Result tells whether the read worked, the optional whether there is a value.
  // Both need testing before the string is used.
  Result<std::optional<std::string>> GetDrugDCIByUUID(std::string_view drug_uuid);
  Result<std::vector<std::string>> ListInteractionClassUUIDsForDrug(std::string_view drug_uuid);

  // lab_requests.sql (lab_requests.h)
  Result<LabRequest> CreateLabRequest(const CreateLabRequestParams& params);
  Result<LabRequestItem> CreateLabRequestItem(const CreateLabRequestItemParams& params);
  // Every request created in [start, end), voided and soft-deleted ones included.
  Result<std::int64_t> CountLabRequestsInYear(const CountLabRequestsInYearParams& params);
  // Yields one request or none for the appointment, so a caller can look for a request to add to
  // before it makes another with CreateLabRequest.
  Result<LabRequest> FindActiveLabRequestForAppointment(
      const std::optional<std::string>& appointment_uuid);
  Result<GetLabRequestByUUIDRow> GetLabRequestByUUID(std::string_view uuid);
  Result<LabRequestItem> GetLabRequestItemByUUID(std::string_view uuid);
  Result<std::vector<LabRequestItem>> ListLabRequestItems(std::string_view request_uuid);
  // Goes from the appointment straight to the items, without first fetching a request and calling
  // ListLabRequestItems for it.
  Result<std::vector<LabRequestItem>> ListLabRequestItemsForAppointment(
      const std::optional<std::string>& appointment_uuid);
  Result<std::vector<ListLabRequestsRow>> ListLabRequests(const ListLabRequestsParams& params);
  Result<std::int64_t> CountLabRequests(const CountLabRequestsParams& params);
  Result<std::vector<ListLabResultsRow>> ListLabResults(const ListLabResultsParams& params);
  Result<std::int64_t> CountLabResults(const CountLabResultsParams& params);
  Result<LabRequestItem> UpdateLabRequestItemResult(
      const UpdateLabRequestItemResultParams& params);
  Result<LabRequest> VoidLabRequest(const VoidLabRequestParams& params);
  // document_templates.sql and documents.sql (documents.h)
  Result<std::int64_t> CountSharedDocumentTemplates(std::string_view doc_type);
  Result<DocumentTemplate> GetDefaultDocumentTemplate(
      const GetDefaultDocumentTemplateParams& params);
  Result<DocumentTemplate> GetDocumentTemplateByUUID(std::string_view uuid);
  Result<std::vector<DocumentTemplate>> ListDocumentTemplates(
      const ListDocumentTemplatesParams& params);
  Result<DocumentTemplate> SoftDeleteDocumentTemplate(std::string_view uuid);
  Result<DocumentTemplate> UpsertDocumentTemplate(const UpsertDocumentTemplateParams& params);
  Result<Document> CreateDocument(const CreateDocumentParams& params);
  // Returns GetDocumentByUUIDRow, while CreateDocument and VoidDocument return a plain Document; a
  // caller that needs the fuller row after either of them reads it again.
  Result<GetDocumentByUUIDRow> GetDocumentByUUID(std::string_view uuid);
  Result<std::vector<ListDocumentsRow>> ListDocuments(const ListDocumentsParams& params);
  Result<std::int64_t> CountDocuments(const CountDocumentsParams& params);
  // Every document created in [start, end), voided and soft-deleted ones included.
  Result<std::int64_t> CountDocumentsInYear(const CountDocumentsInYearParams& params);
  Result<Document> VoidDocument(const VoidDocumentParams& params);
  // prescriptions.sql
  Result<Prescription> CreatePrescription(const CreatePrescriptionParams& params);
  // Belongs after CreatePrescription and in its transaction, with the header's uuid in
  // PrescriptionUuid; a failure on the third line then takes the header and the first two lines
  // with it.
  Result<PrescriptionItem> CreatePrescriptionItem(const CreatePrescriptionItemParams& params);
  // Each call adds 1, whatever quantity the line has. Run inside the saving transaction, a
  // rollback undoes the increment too; run on the pool, a retried save would count twice.
  Status IncrementPractitionerDrugUsage(const PractitionerDrugPairParams& params);
  // Every prescription created in [start, end), voided and soft-deleted ones included.
  Result<std::int64_t> CountPrescriptionsInYear(const CountPrescriptionsInYearParams& params);
  Result<std::vector<ListPrescriptionsRow>> ListPrescriptions(
      const ListPrescriptionsParams& params);
  // Fill CountPrescriptionsParams with the same filters as the list, leaving out only the page.
  // With 45 matches and pages of 20, there are three pages, the last with five rows.
  Result<std::int64_t> CountPrescriptions(const CountPrescriptionsParams& params);
  // The lines aren't part of the row; ListPrescriptionItems fetches them by the same uuid. For a
  // view of both at one moment, read them in one transaction.
  Result<GetPrescriptionByUUIDRow> GetPrescriptionByUUID(std::string_view uuid);
  Result<std::vector<PrescriptionItem>> ListPrescriptionItems(std::string_view prescription_uuid);
  // Returns the header as it stands after voiding. It touches neither the lines nor the usage
  // counters, so a voided prescription still counts in ListMostUsedDrugs.
  Result<Prescription> VoidPrescription(const VoidPrescriptionParams& params);
  Result<std::vector<ListFavoriteDrugsRow>> ListFavoriteDrugs(std::string_view practitioner_uuid);
  // Limit goes straight into LIMIT ?2: 0 returns nothing, and SQLite takes a negative number as no
  // limit.
  Result<std::vector<ListMostUsedDrugsRow>> ListMostUsedDrugs(
      const ListMostUsedDrugsParams& params);
  // Can be repeated without harm, as can the unset: neither fails because the favourite is already
  // in the wanted state.
  Status SetPractitionerDrugFavorite(const PractitionerDrugPairParams& params);
  Status UnsetPractitionerDrugFavorite(const PractitionerDrugPairParams& params);
  Result<std::vector<ListPractitionerDrugFavoritePairsRow>> ListPractitionerDrugFavoritePairs();
  Result<std::vector<ListPractitionerDrugUsagePairsRow>> ListPractitionerDrugUsagePairs();
  // Read together with ListPractitionerDrugFavoritePairs and joined to it in memory by drug uuid.
  // Reading both in one transaction keeps a favourite added in between from naming a drug missing
  // from this list.
  Result<std::vector<LinkedDrugRow>> ListPractitionerDrugFavoriteDrugs();
  Result<std::vector<LinkedDrugRow>> ListPractitionerDrugUsageDrugs();
  // Removes a counter rather than lowering it; there is no statement here that subtracts one use.
  Status DeletePractitionerDrugUsageByPair(const PractitionerDrugPairParams& params);

  // reports.sql (reports.h)
  Result<GetBillingTotalsForRangeRow> GetBillingTotalsForRange(
      const ReportInstantRangeParams& params);
  // Has a params type of its own, so the ranges built for the other reports can't be passed to it.
  Result<std::vector<GetOutstandingAgingRow>> GetOutstandingAging(
      const GetOutstandingAgingParams& params);
  Result<std::vector<GetPaymentMethodBreakdownRow>> GetPaymentMethodBreakdown(
      const ReportDayRangeParams& params);
  // The reports use three range types: instants, days, and ReportRangeParams. They are separate
  // types, so a range of the wrong kind is a compile error and not a report that is off by part of
  // a day.
  Result<GetRefundTotalsForRangeRow> GetRefundTotalsForRange(const ReportDayRangeParams& params);
  Result<std::vector<GetRevenueActivityByDayRow>> GetRevenueActivityByDay(
      const ReportRangeParams& params);
  Result<std::vector<GetRevenueByDayRow>> GetRevenueByDay(const ReportDayRangeParams& params);
  Result<std::vector<GetRevenueByCategoryRow>> GetRevenueByCategory(
      const ReportDayRangeParams& params);
  Result<std::vector<GetRevenueByPractitionerRow>> GetRevenueByPractitioner(
      const ReportRangeParams& params);
  // Takes the same ReportRangeParams as the activity and practitioner reports, so one range can be
  // built once and used for the three.
  Result<std::vector<GetRevenueByServiceRow>> GetRevenueByService(const ReportRangeParams& params);
  Result<std::vector<ListRevenueTransactionsRow>> ListRevenueTransactions(
      const ReportDayRangeParams& params);
  Result<std::vector<GetAppointmentVolumeByDayRow>> GetAppointmentVolumeByDay(
      const ReportInstantRangeParams& params);
  Result<GetPatientStatsForRangeRow> GetPatientStatsForRange(
      const ReportInstantRangeParams& params);
  // `today` is the local day the ages are counted at.
  Result<std::vector<GetPatientAgeBreakdownRow>> GetPatientAgeBreakdown(std::string_view today);
  // Takes no range, unlike GetPatientStatsForRange, so its figures don't follow a period chosen
  // for the rest of a report.
  Result<std::vector<GetPatientSexBreakdownRow>> GetPatientSexBreakdown();

 private:
  // A pointer rather than a reference, which keeps the class assignable. It is set from a
  // reference and not reassigned by any method here, so the methods needn't test it for null. Not
  // owned, so there is no destructor to close anything.
  Dbtx* db_;
};

// The same as calling the constructor, for code that prefers a function; db has to outlive the
// returned object here too.
inline Queries New(Dbtx& db) { return Queries(db); }

}  // namespace norvessa::models
