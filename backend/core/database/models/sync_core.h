#pragma once

// The sync statements of the clinic's core records (patients, appointments, consultations):
// the change feeds the push reads, the apply statements that write a cloud copy under the
// newer-wins rule, and the conflict flags of the four reviewable tables. They are free
// functions over Queries' Dbtx, kept out of queries.h so that this file alone rebuilds.
//
// Apply statements: written when the stored `updated_at` is strictly earlier than the
// incoming one, or equal to it when adopting a copy the cloud settled a tie with (Adopt 1);
// no row back (the no-rows error) means the local copy was kept. `has_unresolved_conflict`
// and `full_name` are never bound: a raised flag stays raised.
//
// Flag statements: by uuid, soft-deleted rows included, `updated_at` untouched, so a flag
// never makes a row look changed to the push; no matching row is no error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/appointments.h"
#include "core/database/models/consultations.h"
#include "core/database/models/patients.h"
#include "core/database/models/query.h"

namespace norvessa::models {

class Queries;

// A feed page after a push cursor (time, local row id), in (time, id) order.
struct ChangedSinceParams {
  std::string Since;
  std::int64_t SinceRow = 0;
  std::int64_t Limit = 0;
  auto Fields() const { return std::tie(Since, SinceRow, Limit); }
};

struct ApplySyncedPatientParams {
  std::string Uuid;
  std::string FirstName;
  std::optional<std::string> LastName;
  std::optional<std::string> DateOfBirth;
  std::optional<std::int64_t> Age;
  std::optional<std::string> Sex;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> Email;
  std::optional<std::string> Address;
  std::optional<std::string> Building;
  std::optional<std::string> NationalID;
  std::optional<std::string> BloodType;
  std::optional<std::string> Languages;
  std::optional<std::string> PhotoUuid;
  std::optional<std::string> AccountUuid;
  std::optional<std::string> Relation;
  std::optional<std::string> Notes;
  std::int64_t IsActive = 0;
  std::optional<std::string> InsuranceType;
  std::optional<std::string> InsuranceNumber;
  std::optional<std::string> InsuranceHolderName;
  std::optional<std::string> InsuranceHolderRelation;
  std::optional<std::string> MutuelleName;
  std::optional<std::string> MutuelleNumber;
  std::optional<std::string> GuardianName;
  std::optional<std::string> GuardianPhone;
  std::optional<std::string> GuardianRelation;
  std::int64_t ConsentOnFile = 0;
  std::optional<std::string> ConsentDate;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  std::int64_t Adopt = 0;
  auto Fields() const {
    return std::tie(Uuid, FirstName, LastName, DateOfBirth, Age, Sex, PhoneNumber, Email, Address,
                    Building, NationalID, BloodType, Languages, PhotoUuid, AccountUuid, Relation,
                    Notes, IsActive, InsuranceType, InsuranceNumber, InsuranceHolderName,
                    InsuranceHolderRelation, MutuelleName, MutuelleNumber, GuardianName,
                    GuardianPhone, GuardianRelation, ConsentOnFile, ConsentDate, CreatedAt,
                    UpdatedAt, DeletedAt, Adopt);
  }
};

struct ApplySyncedAppointmentParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ScheduledAt;
  std::string Status;
  std::string VisitType;
  std::optional<std::string> ArrivedAt;
  std::optional<std::string> Notes;
  std::int64_t IsActive = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  std::int64_t Adopt = 0;
  auto Fields() const {
    return std::tie(Uuid, PatientUuid, PractitionerUuid, ScheduledAt, Status, VisitType, ArrivedAt,
                    Notes, IsActive, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

struct ApplySyncedConsultationParams {
  std::string Uuid;
  std::string PatientUuid;
  std::optional<std::string> AppointmentUuid;
  std::string PractitionerUuid;
  std::string ConsultationDate;
  std::optional<std::string> FollowUpDate;
  std::optional<std::string> Weight;
  std::optional<std::string> Height;
  std::optional<std::string> BloodPressure;
  std::optional<std::string> Temperature;
  std::optional<std::string> Motif;
  std::optional<std::string> ExamNotes;
  std::optional<std::string> Diagnosis;
  std::optional<std::string> Plan;
  std::int64_t IsActive = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  std::int64_t Adopt = 0;
  auto Fields() const {
    return std::tie(Uuid, PatientUuid, AppointmentUuid, PractitionerUuid, ConsultationDate,
                    FollowUpDate, Weight, Height, BloodPressure, Temperature, Motif, ExamNotes,
                    Diagnosis, Plan, IsActive, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

// The whole row of each table in its row record's order (the tables' own lists are local
// to their headers).
#define NV_SYNC_PATIENT_COLUMNS_                                                          \
  "id, uuid, first_name, last_name, full_name, date_of_birth, age, sex, phone_number, "   \
  "email, address, building, national_id, blood_type, insurance_type, insurance_number, " \
  "insurance_holder_name, insurance_holder_relation, mutuelle_name, mutuelle_number, "    \
  "guardian_name, guardian_phone, guardian_relation, consent_on_file, consent_date, "     \
  "languages, photo_uuid, account_uuid, relation, notes, is_active, "                     \
  "has_unresolved_conflict, created_at, updated_at, deleted_at"
#define NV_SYNC_APPOINTMENT_COLUMNS_                                                         \
  "id, uuid, patient_uuid, practitioner_uuid, scheduled_at, status, visit_type, arrived_at, " \
  "notes, is_active, has_unresolved_conflict, created_at, updated_at, deleted_at"
#define NV_SYNC_CONSULTATION_COLUMNS_                                                     \
  "id, uuid, patient_uuid, appointment_uuid, practitioner_uuid, consultation_date, "     \
  "follow_up_date, weight, height, blood_pressure, temperature, motif, exam_notes, "     \
  "diagnosis, \"plan\", is_active, has_unresolved_conflict, created_at, updated_at, deleted_at"

// The newer-wins guard of an apply statement on `table`, whose adopt mark is parameter N.
#define NV_SYNC_NEWER_WINS_(table, adopt)                                 \
  "WHERE " table ".updated_at < excluded.updated_at\n"                    \
  "   OR (" adopt " = 1 AND " table ".updated_at = excluded.updated_at)"

inline constexpr std::string_view kListPatientsChangedSince =
    "-- name: ListPatientsChangedSince :many\n"
    "SELECT " NV_SYNC_PATIENT_COLUMNS_ " FROM patients\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

inline constexpr std::string_view kListAppointmentsChangedSince =
    "-- name: ListAppointmentsChangedSince :many\n"
    "SELECT " NV_SYNC_APPOINTMENT_COLUMNS_ " FROM appointments\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

inline constexpr std::string_view kListConsultationsChangedSince =
    "-- name: ListConsultationsChangedSince :many\n"
    "SELECT " NV_SYNC_CONSULTATION_COLUMNS_ " FROM consultations\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

inline constexpr std::string_view kApplySyncedPatient =
    "-- name: ApplySyncedPatient :one\n"
    "INSERT INTO patients (uuid, first_name, last_name, date_of_birth, age, sex, phone_number,\n"
    "  email, address, building, national_id, blood_type, languages, photo_uuid, account_uuid,\n"
    "  relation, notes, is_active, insurance_type, insurance_number, insurance_holder_name,\n"
    "  insurance_holder_relation, mutuelle_name, mutuelle_number, guardian_name, guardian_phone,\n"
    "  guardian_relation, consent_on_file, consent_date, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,\n"
    "  ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  first_name = excluded.first_name, last_name = excluded.last_name,\n"
    "  date_of_birth = excluded.date_of_birth, age = excluded.age, sex = excluded.sex,\n"
    "  phone_number = excluded.phone_number, email = excluded.email,\n"
    "  address = excluded.address, building = excluded.building,\n"
    "  national_id = excluded.national_id, blood_type = excluded.blood_type,\n"
    "  languages = excluded.languages, photo_uuid = excluded.photo_uuid,\n"
    "  account_uuid = excluded.account_uuid, relation = excluded.relation,\n"
    "  notes = excluded.notes, is_active = excluded.is_active,\n"
    "  insurance_type = excluded.insurance_type, insurance_number = excluded.insurance_number,\n"
    "  insurance_holder_name = excluded.insurance_holder_name,\n"
    "  insurance_holder_relation = excluded.insurance_holder_relation,\n"
    "  mutuelle_name = excluded.mutuelle_name, mutuelle_number = excluded.mutuelle_number,\n"
    "  guardian_name = excluded.guardian_name, guardian_phone = excluded.guardian_phone,\n"
    "  guardian_relation = excluded.guardian_relation,\n"
    "  consent_on_file = excluded.consent_on_file, consent_date = excluded.consent_date,\n"
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n" NV_SYNC_NEWER_WINS_("patients", "?33") "\n"
    "RETURNING " NV_SYNC_PATIENT_COLUMNS_;

inline constexpr std::string_view kApplySyncedAppointment =
    "-- name: ApplySyncedAppointment :one\n"
    "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, scheduled_at, status,\n"
    "  visit_type, arrived_at, notes, is_active, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid, practitioner_uuid = excluded.practitioner_uuid,\n"
    "  scheduled_at = excluded.scheduled_at, status = excluded.status,\n"
    "  visit_type = excluded.visit_type, arrived_at = excluded.arrived_at,\n"
    "  notes = excluded.notes, is_active = excluded.is_active,\n"
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n" NV_SYNC_NEWER_WINS_("appointments", "?13") "\n"
    "RETURNING " NV_SYNC_APPOINTMENT_COLUMNS_;

inline constexpr std::string_view kApplySyncedConsultation =
    "-- name: ApplySyncedConsultation :one\n"
    "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, practitioner_uuid,\n"
    "  consultation_date, follow_up_date, weight, height, blood_pressure, temperature, motif,\n"
    "  exam_notes, diagnosis, \"plan\", is_active, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid, appointment_uuid = excluded.appointment_uuid,\n"
    "  practitioner_uuid = excluded.practitioner_uuid,\n"
    "  consultation_date = excluded.consultation_date,\n"
    "  follow_up_date = excluded.follow_up_date, weight = excluded.weight,\n"
    "  height = excluded.height, blood_pressure = excluded.blood_pressure,\n"
    "  temperature = excluded.temperature, motif = excluded.motif,\n"
    "  exam_notes = excluded.exam_notes, diagnosis = excluded.diagnosis,\n"
    "  \"plan\" = excluded.\"plan\", is_active = excluded.is_active,\n"
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n" NV_SYNC_NEWER_WINS_("consultations", "?19") "\n"
    "RETURNING " NV_SYNC_CONSULTATION_COLUMNS_;

#define NV_SYNC_CONFLICT_FLAG_(name, table, value)                                    \
  "-- name: " name " :exec\n"                                                          \
  "UPDATE " table " SET has_unresolved_conflict = " value " WHERE uuid = ?"

inline constexpr std::string_view kSetPatientConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("SetPatientConflictFlag", "patients", "1");
inline constexpr std::string_view kSetConsultationConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("SetConsultationConflictFlag", "consultations", "1");
inline constexpr std::string_view kSetAppointmentConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("SetAppointmentConflictFlag", "appointments", "1");
inline constexpr std::string_view kSetPaymentConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("SetPaymentConflictFlag", "payments", "1");
inline constexpr std::string_view kClearPatientConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("ClearPatientConflictFlag", "patients", "0");
inline constexpr std::string_view kClearConsultationConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("ClearConsultationConflictFlag", "consultations", "0");
inline constexpr std::string_view kClearAppointmentConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("ClearAppointmentConflictFlag", "appointments", "0");
inline constexpr std::string_view kClearPaymentConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("ClearPaymentConflictFlag", "payments", "0");

#undef NV_SYNC_PATIENT_COLUMNS_
#undef NV_SYNC_APPOINTMENT_COLUMNS_
#undef NV_SYNC_CONSULTATION_COLUMNS_
#undef NV_SYNC_NEWER_WINS_
#undef NV_SYNC_CONFLICT_FLAG_

Result<std::vector<Patient>> ListPatientsChangedSince(Queries& q, const ChangedSinceParams& p);
Result<std::vector<Appointment>> ListAppointmentsChangedSince(Queries& q,
                                                              const ChangedSinceParams& p);
Result<std::vector<Consultation>> ListConsultationsChangedSince(Queries& q,
                                                                const ChangedSinceParams& p);

Result<Patient> ApplySyncedPatient(Queries& q, const ApplySyncedPatientParams& p);
Result<Appointment> ApplySyncedAppointment(Queries& q, const ApplySyncedAppointmentParams& p);
Result<Consultation> ApplySyncedConsultation(Queries& q, const ApplySyncedConsultationParams& p);

Status SetPatientConflictFlag(Queries& q, std::string_view uuid);
Status SetConsultationConflictFlag(Queries& q, std::string_view uuid);
Status SetAppointmentConflictFlag(Queries& q, std::string_view uuid);
Status SetPaymentConflictFlag(Queries& q, std::string_view uuid);
Status ClearPatientConflictFlag(Queries& q, std::string_view uuid);
Status ClearConsultationConflictFlag(Queries& q, std::string_view uuid);
Status ClearAppointmentConflictFlag(Queries& q, std::string_view uuid);
Status ClearPaymentConflictFlag(Queries& q, std::string_view uuid);

}  // namespace norvessa::models
