/*
 * Gathers records from several domains as members of one struct and lists the same members for
 * JSON, so that whatever walks the field list reaches each record type. NV_ANCHOR derives both the
 * key and the member from a domain and a record name, which keeps the two from drifting apart.
 * Adding a record takes its header, a member and an NV_ANCHOR entry: an entry without a matching
 * member does not compile, while a member without an entry compiles but stays out of the field
 * list.
 */
#pragma once

// The record TypesForGeneration returns, empty at run time: it makes the TypeScript
// generator declare the domain records that the interface exchanges with the clinic
// server through the relay, which no bound method names itself. Each field is the
// domain's name followed by the record's; domains join as they are built, each with every
// record its list names, in that order.

#include "core/base/json_record.h"
#include "modules/backup/module.h"
#include "routes/auth/types.h"
#include "routes/employees/staff/types.h"
#include "routes/patients/types.h"
#include "routes/practitioners/types.h"
#include "routes/role_permissions/types.h"

namespace norvessa::backend {

// NV_ANCHOR(Auth, Role) becomes NV_FIELD("Auth" "Role", AuthRole), and the two literals join into
// the key "AuthRole". The member must therefore be named exactly domain plus record. The macro is
// removed again after the struct, so headers that include this one do not inherit it.
#define NV_ANCHOR(domain, name) NV_FIELD(#domain #name, domain##name)

// The members are held by value, so the headers above must define each record completely; a
// forward declaration would not be enough.
struct TypeAnchors {
  // The domain prefix keeps names apart that would be too general alone, such as Role or
  // ServiceResponse, since all the keys share one object.
  routes::auth::ServiceResponse AuthServiceResponse;
  routes::auth::Role AuthRole;
  routes::auth::EmployeeSession AuthEmployeeSession;
  routes::auth::LoginRequest AuthLoginRequest;
  routes::auth::LoginResponse AuthLoginResponse;
  routes::auth::EmployeeDetail AuthEmployeeDetail;
  routes::auth::UpdateDetailsRequest AuthUpdateDetailsRequest;
  routes::auth::ChangePasswordRequest AuthChangePasswordRequest;

  // The prefix follows the namespace routes::staff, not the folder employees/staff. The doubled
  // word in StaffStaffMember is the rule at work: domain Staff, record StaffMember.
  routes::staff::StaffMember StaffStaffMember;
  routes::staff::UpsertStaffRequest StaffUpsertStaffRequest;
  routes::staff::SetStaffActiveRequest StaffSetStaffActiveRequest;
  routes::staff::ListStaffResponse StaffListStaffResponse;

  // The prefix is the plural Patients, so the record PatientAllergy gives PatientsPatientAllergy.
  // Dropping the repeated word would break the match with NV_ANCHOR(Patients, PatientAllergy).
  routes::patients::PatientAllergy PatientsPatientAllergy;
  routes::patients::UpsertPatientAllergyRequest PatientsUpsertPatientAllergyRequest;
  routes::patients::PatientCondition PatientsPatientCondition;
  routes::patients::UpsertPatientConditionRequest PatientsUpsertPatientConditionRequest;
  routes::patients::PatientEmergencyContact PatientsPatientEmergencyContact;
  routes::patients::UpsertPatientEmergencyContactRequest
      PatientsUpsertPatientEmergencyContactRequest;
  routes::patients::PatientMedicalHistoryEntry PatientsPatientMedicalHistoryEntry;
  routes::patients::UpsertPatientMedicalHistoryRequest PatientsUpsertPatientMedicalHistoryRequest;
  routes::patients::PatientMedication PatientsPatientMedication;
  routes::patients::UpsertPatientMedicationRequest PatientsUpsertPatientMedicationRequest;
  routes::patients::StopPatientMedicationRequest PatientsStopPatientMedicationRequest;
  routes::patients::PatientVaccination PatientsPatientVaccination;
  routes::patients::UpsertPatientVaccinationRequest PatientsUpsertPatientVaccinationRequest;
  // This name has no Patient in the record part, so the result is PatientsVaccinationDue; the
  // prefix is added to the record's name as it stands.
  routes::patients::VaccinationDue PatientsVaccinationDue;
  routes::patients::PatientConsultationSummary PatientsPatientConsultationSummary;
  routes::patients::PatientAppointmentSummary PatientsPatientAppointmentSummary;
  routes::patients::PatientVisitHistory PatientsPatientVisitHistory;
  // The shortest case of the rule: domain Patients and record Patient give PatientsPatient.
  routes::patients::Patient PatientsPatient;
  routes::patients::UpsertPatientRequest PatientsUpsertPatientRequest;
  routes::patients::ListPatientsRequest PatientsListPatientsRequest;
  routes::patients::SetPatientActiveRequest PatientsSetPatientActiveRequest;
  routes::patients::CheckDuplicatePatientsRequest PatientsCheckDuplicatePatientsRequest;
  routes::patients::DuplicatePatientCandidate PatientsDuplicatePatientCandidate;
  routes::patients::CheckDuplicatePatientsResponse PatientsCheckDuplicatePatientsResponse;
  routes::patients::PatientStats PatientsPatientStats;
  routes::patients::PatientListResponse PatientsPatientListResponse;

  // The same pattern for practitioners: the record itself, its two requests and the list response,
  // each under the prefix Practitioners.
  routes::practitioners::Practitioner PractitionersPractitioner;
  routes::practitioners::UpsertPractitionerRequest PractitionersUpsertPractitionerRequest;
  routes::practitioners::SetPractitionerActiveRequest PractitionersSetPractitionerActiveRequest;
  routes::practitioners::PractitionerListResponse PractitionersPractitionerListResponse;

  // The namespace role_permissions is written RolePermissions in the prefix, because the prefix is
  // part of the name given to the generator and not a C++ scope.
  routes::role_permissions::RoleNavAccess RolePermissionsRoleNavAccess;
  routes::role_permissions::ListRoleNavAccessResponse RolePermissionsListRoleNavAccessResponse;
  routes::role_permissions::SetRoleNavAccessRequest RolePermissionsSetRoleNavAccessRequest;

  // This record comes from a module and not from a route, hence the namespace without routes::.
  // Domain Backup and record BackupRun give BackupBackupRun.
  backup::BackupRun BackupBackupRun;

  // Same records in the same order as the members above. Keeping the two lists parallel makes a
  // forgotten entry easy to spot, since the build does not report one.
  NV_JSON_FIELDS(
      TypeAnchors, NV_ANCHOR(Auth, ServiceResponse), NV_ANCHOR(Auth, Role),
      NV_ANCHOR(Auth, EmployeeSession), NV_ANCHOR(Auth, LoginRequest),
      NV_ANCHOR(Auth, LoginResponse), NV_ANCHOR(Auth, EmployeeDetail),
      NV_ANCHOR(Auth, UpdateDetailsRequest), NV_ANCHOR(Auth, ChangePasswordRequest),
      NV_ANCHOR(Staff, StaffMember), NV_ANCHOR(Staff, UpsertStaffRequest),
      NV_ANCHOR(Staff, SetStaffActiveRequest), NV_ANCHOR(Staff, ListStaffResponse),
      NV_ANCHOR(Patients, PatientAllergy),
      NV_ANCHOR(Patients, UpsertPatientAllergyRequest), NV_ANCHOR(Patients, PatientCondition),
      NV_ANCHOR(Patients, UpsertPatientConditionRequest),
      NV_ANCHOR(Patients, PatientEmergencyContact),
      NV_ANCHOR(Patients, UpsertPatientEmergencyContactRequest),
      NV_ANCHOR(Patients, PatientMedicalHistoryEntry),
      NV_ANCHOR(Patients, UpsertPatientMedicalHistoryRequest),
      NV_ANCHOR(Patients, PatientMedication), NV_ANCHOR(Patients, UpsertPatientMedicationRequest),
      NV_ANCHOR(Patients, StopPatientMedicationRequest), NV_ANCHOR(Patients, PatientVaccination),
      NV_ANCHOR(Patients, UpsertPatientVaccinationRequest), NV_ANCHOR(Patients, VaccinationDue),
      NV_ANCHOR(Patients, PatientConsultationSummary),
      NV_ANCHOR(Patients, PatientAppointmentSummary), NV_ANCHOR(Patients, PatientVisitHistory),
      NV_ANCHOR(Patients, Patient), NV_ANCHOR(Patients, UpsertPatientRequest),
      NV_ANCHOR(Patients, ListPatientsRequest),
      NV_ANCHOR(Patients, SetPatientActiveRequest),
      NV_ANCHOR(Patients, CheckDuplicatePatientsRequest),
      NV_ANCHOR(Patients, DuplicatePatientCandidate),
      NV_ANCHOR(Patients, CheckDuplicatePatientsResponse), NV_ANCHOR(Patients, PatientStats),
      NV_ANCHOR(Patients, PatientListResponse), NV_ANCHOR(Practitioners, Practitioner),
      NV_ANCHOR(Practitioners, UpsertPractitionerRequest),
      NV_ANCHOR(Practitioners, SetPractitionerActiveRequest),
      NV_ANCHOR(Practitioners, PractitionerListResponse), NV_ANCHOR(RolePermissions, RoleNavAccess),
      NV_ANCHOR(RolePermissions, ListRoleNavAccessResponse),
      NV_ANCHOR(RolePermissions, SetRoleNavAccessRequest), NV_ANCHOR(Backup, BackupRun))
};

#undef NV_ANCHOR

}  // namespace norvessa::backend
