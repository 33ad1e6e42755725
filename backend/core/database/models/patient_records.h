#pragma once

// The patient's clinical child records and convention enrolments: one row record per table
// (patient_allergies.sql, patient_conditions.sql, patient_medical_history.sql,
// patient_emergency_contacts.sql, patient_medications.sql, patient_vaccinations.sql,
// patient_convention_enrollments.sql), each with the same four statements (get one live
// row, list a patient's live rows in the table's order, soft delete, upsert keyed on the
// uuid that never moves a row to another patient), and the few statements of their own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"
#include "core/database/models/patients.h"

namespace norvessa::models {

struct PatientAllergy {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::string Allergen;
  std::optional<std::string> Reaction;
  std::string Severity;
  std::optional<std::string> Notes;
  std::optional<std::string> InteractionClassUuid;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  static constexpr std::array<std::string_view, 11> kColumns{
      "id",         "uuid",       "patient_uuid", "allergen",
      "reaction",   "severity",   "notes",        "interaction_class_uuid",
      "created_at", "updated_at", "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, Allergen, Reaction, Severity, Notes, InteractionClassUuid,
               CreatedAt, UpdatedAt, DeletedAt);
  }
};

struct UpsertPatientAllergyParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string Allergen;
  std::optional<std::string> Reaction;
  std::string Severity;
  std::optional<std::string> Notes;
  std::optional<std::string> InteractionClassUuid;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, Allergen, Reaction, Severity, Notes, InteractionClassUuid);
  }
};

inline constexpr std::string_view kGetPatientAllergyByUUID =
    R"sql(-- name: GetPatientAllergyByUUID :one
SELECT id, uuid, patient_uuid, allergen, reaction, severity, notes, interaction_class_uuid,
       created_at, updated_at, deleted_at
FROM patient_allergies WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

inline constexpr std::string_view kListPatientAllergies = R"sql(-- name: ListPatientAllergies :many
SELECT id, uuid, patient_uuid, allergen, reaction, severity, notes, interaction_class_uuid,
       created_at, updated_at, deleted_at
FROM patient_allergies WHERE patient_uuid = ? AND deleted_at IS NULL
ORDER BY CASE severity WHEN 'severe' THEN 0 WHEN 'moderate' THEN 1 WHEN 'mild' THEN 2 ELSE 3 END,
  allergen ASC)sql";

inline constexpr std::string_view kSoftDeletePatientAllergy =
    R"sql(-- name: SoftDeletePatientAllergy :one
UPDATE patient_allergies SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
                             updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL
RETURNING id, uuid, patient_uuid, allergen, reaction, severity, notes, interaction_class_uuid,
          created_at, updated_at, deleted_at)sql";

inline constexpr std::string_view kUpsertPatientAllergy = R"sql(-- name: UpsertPatientAllergy :one
INSERT INTO patient_allergies (uuid, patient_uuid, allergen, reaction, severity, notes,
                               interaction_class_uuid)
VALUES (?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (uuid) DO UPDATE SET
  allergen = excluded.allergen,
  reaction = excluded.reaction,
  severity = excluded.severity,
  notes = excluded.notes,
  interaction_class_uuid = excluded.interaction_class_uuid,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, uuid, patient_uuid, allergen, reaction, severity, notes, interaction_class_uuid,
          created_at, updated_at, deleted_at)sql";

struct PatientCondition {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::string Condition;
  std::string Status;
  std::optional<std::string> DiagnosedAt;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  static constexpr std::array<std::string_view, 10> kColumns{
      "id",           "uuid",  "patient_uuid", "condition",  "status",
      "diagnosed_at", "notes", "created_at",   "updated_at", "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, Condition, Status, DiagnosedAt, Notes, CreatedAt, UpdatedAt,
               DeletedAt);
  }
};

struct UpsertPatientConditionParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string Condition;
  std::string Status;
  std::optional<std::string> DiagnosedAt;
  std::optional<std::string> Notes;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, Condition, Status, DiagnosedAt, Notes);
  }
};

inline constexpr std::string_view kGetPatientConditionByUUID =
    R"sql(-- name: GetPatientConditionByUUID :one
SELECT id, uuid, patient_uuid, condition, status, diagnosed_at, notes, created_at, updated_at,
       deleted_at
FROM patient_conditions WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

inline constexpr std::string_view kListPatientConditions =
    R"sql(-- name: ListPatientConditions :many
SELECT id, uuid, patient_uuid, condition, status, diagnosed_at, notes, created_at, updated_at,
       deleted_at
FROM patient_conditions WHERE patient_uuid = ? AND deleted_at IS NULL
ORDER BY CASE status WHEN 'chronic' THEN 0 WHEN 'active' THEN 1 ELSE 2 END, condition ASC)sql";

inline constexpr std::string_view kSoftDeletePatientCondition =
    R"sql(-- name: SoftDeletePatientCondition :one
UPDATE patient_conditions SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
                              updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL
RETURNING id, uuid, patient_uuid, condition, status, diagnosed_at, notes, created_at, updated_at,
          deleted_at)sql";

inline constexpr std::string_view kUpsertPatientCondition =
    R"sql(-- name: UpsertPatientCondition :one
INSERT INTO patient_conditions (uuid, patient_uuid, condition, status, diagnosed_at, notes)
VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT (uuid) DO UPDATE SET
  condition = excluded.condition,
  status = excluded.status,
  diagnosed_at = excluded.diagnosed_at,
  notes = excluded.notes,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, uuid, patient_uuid, condition, status, diagnosed_at, notes, created_at, updated_at,
          deleted_at)sql";

struct PatientMedicalHistory {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::string Type;
  std::string Title;
  std::optional<std::string> EventDate;
  std::optional<std::string> Description;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  static constexpr std::array<std::string_view, 11> kColumns{
      "id",          "uuid",  "patient_uuid", "type",       "title",     "event_date",
      "description", "notes", "created_at",   "updated_at", "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, Type, Title, EventDate, Description, Notes, CreatedAt,
               UpdatedAt, DeletedAt);
  }
};

struct UpsertPatientMedicalHistoryParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string Type;
  std::string Title;
  std::optional<std::string> EventDate;
  std::optional<std::string> Description;
  std::optional<std::string> Notes;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, Type, Title, EventDate, Description, Notes);
  }
};

inline constexpr std::string_view kGetPatientMedicalHistoryByUUID =
    R"sql(-- name: GetPatientMedicalHistoryByUUID :one
SELECT id, uuid, patient_uuid, type, title, event_date, description, notes, created_at, updated_at,
       deleted_at
FROM patient_medical_history WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

inline constexpr std::string_view kListPatientMedicalHistory =
    R"sql(-- name: ListPatientMedicalHistory :many
SELECT id, uuid, patient_uuid, type, title, event_date, description, notes, created_at, updated_at,
       deleted_at
FROM patient_medical_history WHERE patient_uuid = ? AND deleted_at IS NULL
ORDER BY (event_date IS NULL) ASC, event_date DESC, created_at DESC)sql";

inline constexpr std::string_view kSoftDeletePatientMedicalHistory =
    R"sql(-- name: SoftDeletePatientMedicalHistory :one
UPDATE patient_medical_history SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
                                   updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL
RETURNING id, uuid, patient_uuid, type, title, event_date, description, notes, created_at,
          updated_at, deleted_at)sql";

inline constexpr std::string_view kUpsertPatientMedicalHistory =
    R"sql(-- name: UpsertPatientMedicalHistory :one
INSERT INTO patient_medical_history (uuid, patient_uuid, type, title, event_date, description,
                                     notes)
VALUES (?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (uuid) DO UPDATE SET
  type = excluded.type,
  title = excluded.title,
  event_date = excluded.event_date,
  description = excluded.description,
  notes = excluded.notes,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, uuid, patient_uuid, type, title, event_date, description, notes, created_at,
          updated_at, deleted_at)sql";

struct PatientEmergencyContact {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::string FullName;
  std::optional<std::string> Relationship;
  std::string Phone;
  std::int64_t IsPrimary = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  static constexpr std::array<std::string_view, 10> kColumns{
      "id",    "uuid",       "patient_uuid", "full_name",  "relationship",
      "phone", "is_primary", "created_at",   "updated_at", "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, FullName, Relationship, Phone, IsPrimary, CreatedAt,
               UpdatedAt, DeletedAt);
  }
};

struct UpsertPatientEmergencyContactParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string FullName;
  std::optional<std::string> Relationship;
  std::string Phone;
  std::int64_t IsPrimary = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, FullName, Relationship, Phone, IsPrimary);
  }
};

inline constexpr std::string_view kGetPatientEmergencyContactByUUID =
    R"sql(-- name: GetPatientEmergencyContactByUUID :one
SELECT id, uuid, patient_uuid, full_name, relationship, phone, is_primary, created_at, updated_at,
       deleted_at
FROM patient_emergency_contacts WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

inline constexpr std::string_view kListPatientEmergencyContacts =
    R"sql(-- name: ListPatientEmergencyContacts :many
SELECT id, uuid, patient_uuid, full_name, relationship, phone, is_primary, created_at, updated_at,
       deleted_at
FROM patient_emergency_contacts WHERE patient_uuid = ? AND deleted_at IS NULL
ORDER BY is_primary DESC, full_name ASC)sql";

inline constexpr std::string_view kSoftDeletePatientEmergencyContact =
    R"sql(-- name: SoftDeletePatientEmergencyContact :one
UPDATE patient_emergency_contacts SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
                                      updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL
RETURNING id, uuid, patient_uuid, full_name, relationship, phone, is_primary, created_at,
          updated_at, deleted_at)sql";

inline constexpr std::string_view kUpsertPatientEmergencyContact =
    R"sql(-- name: UpsertPatientEmergencyContact :one
INSERT INTO patient_emergency_contacts (uuid, patient_uuid, full_name, relationship, phone,
                                        is_primary)
VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT (uuid) DO UPDATE SET
  full_name = excluded.full_name,
  relationship = excluded.relationship,
  phone = excluded.phone,
  is_primary = excluded.is_primary,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, uuid, patient_uuid, full_name, relationship, phone, is_primary, created_at,
          updated_at, deleted_at)sql";

struct PatientMedication {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::string DrugName;
  std::optional<std::string> Dosage;
  std::optional<std::string> Frequency;
  std::optional<std::string> Route;
  std::optional<std::string> Instructions;
  std::optional<std::string> StartedAt;
  std::optional<std::string> EndedAt;
  std::string Status;
  std::int64_t IsChronic = 0;
  std::optional<std::string> PractitionerUuid;
  std::optional<std::string> PrescriptionUuid;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  static constexpr std::array<std::string_view, 18> kColumns{
      "id",         "uuid",       "patient_uuid",      "drug_name",         "dosage",
      "frequency",  "route",      "instructions",      "started_at",        "ended_at",
      "status",     "is_chronic", "practitioner_uuid", "prescription_uuid", "notes",
      "created_at", "updated_at", "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, DrugName, Dosage, Frequency, Route, Instructions, StartedAt,
               EndedAt, Status, IsChronic, PractitionerUuid, PrescriptionUuid, Notes, CreatedAt,
               UpdatedAt, DeletedAt);
  }
};

struct UpsertPatientMedicationParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string DrugName;
  std::optional<std::string> Dosage;
  std::optional<std::string> Frequency;
  std::optional<std::string> Route;
  std::optional<std::string> Instructions;
  std::optional<std::string> StartedAt;
  std::optional<std::string> EndedAt;
  std::string Status;
  std::int64_t IsChronic = 0;
  std::optional<std::string> PractitionerUuid;
  std::optional<std::string> PrescriptionUuid;
  std::optional<std::string> Notes;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, DrugName, Dosage, Frequency, Route, Instructions, StartedAt,
               EndedAt, Status, IsChronic, PractitionerUuid, PrescriptionUuid, Notes);
  }
};

inline constexpr std::string_view kGetPatientMedicationByUUID =
    R"sql(-- name: GetPatientMedicationByUUID :one
SELECT id, uuid, patient_uuid, drug_name, dosage, frequency, route, instructions, started_at,
       ended_at, status, is_chronic, practitioner_uuid, prescription_uuid, notes, created_at,
       updated_at, deleted_at
FROM patient_medications WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

inline constexpr std::string_view kListPatientMedications =
    R"sql(-- name: ListPatientMedications :many
SELECT id, uuid, patient_uuid, drug_name, dosage, frequency, route, instructions, started_at,
       ended_at, status, is_chronic, practitioner_uuid, prescription_uuid, notes, created_at,
       updated_at, deleted_at
FROM patient_medications WHERE patient_uuid = ? AND deleted_at IS NULL
ORDER BY CASE WHEN status = 'active' THEN 0 ELSE 1 END, is_chronic DESC,
  COALESCE(started_at, created_at) DESC, drug_name ASC)sql";

inline constexpr std::string_view kSoftDeletePatientMedication =
    R"sql(-- name: SoftDeletePatientMedication :one
UPDATE patient_medications SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
                               updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL
RETURNING id, uuid, patient_uuid, drug_name, dosage, frequency, route, instructions, started_at,
          ended_at, status, is_chronic, practitioner_uuid, prescription_uuid, notes, created_at,
          updated_at, deleted_at)sql";

inline constexpr std::string_view kUpsertPatientMedication =
    R"sql(-- name: UpsertPatientMedication :one
INSERT INTO patient_medications (uuid, patient_uuid, drug_name, dosage, frequency, route,
                                 instructions, started_at, ended_at, status, is_chronic,
                                 practitioner_uuid, prescription_uuid, notes)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (uuid) DO UPDATE SET
  drug_name = excluded.drug_name,
  dosage = excluded.dosage,
  frequency = excluded.frequency,
  route = excluded.route,
  instructions = excluded.instructions,
  started_at = excluded.started_at,
  ended_at = excluded.ended_at,
  status = excluded.status,
  is_chronic = excluded.is_chronic,
  practitioner_uuid = excluded.practitioner_uuid,
  prescription_uuid = excluded.prescription_uuid,
  notes = excluded.notes,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, uuid, patient_uuid, drug_name, dosage, frequency, route, instructions, started_at,
          ended_at, status, is_chronic, practitioner_uuid, prescription_uuid, notes, created_at,
          updated_at, deleted_at)sql";

struct PatientVaccination {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::string VaccineName;
  std::optional<std::string> Brand;
  std::optional<std::string> LotNumber;
  std::optional<std::int64_t> DoseNumber;
  std::optional<std::string> InjectionSite;
  std::optional<std::string> Route;
  std::string AdministeredAt;
  std::optional<std::string> NextDoseDueAt;
  std::optional<std::string> PractitionerUuid;
  std::optional<std::string> AppointmentUuid;
  std::optional<std::string> AdverseReaction;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  static constexpr std::array<std::string_view, 18> kColumns{"id",
                                                             "uuid",
                                                             "patient_uuid",
                                                             "vaccine_name",
                                                             "brand",
                                                             "lot_number",
                                                             "dose_number",
                                                             "injection_site",
                                                             "route",
                                                             "administered_at",
                                                             "next_dose_due_at",
                                                             "practitioner_uuid",
                                                             "appointment_uuid",
                                                             "adverse_reaction",
                                                             "notes",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, VaccineName, Brand, LotNumber, DoseNumber, InjectionSite,
               Route, AdministeredAt, NextDoseDueAt, PractitionerUuid, AppointmentUuid,
               AdverseReaction, Notes, CreatedAt, UpdatedAt, DeletedAt);
  }
};

struct UpsertPatientVaccinationParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string VaccineName;
  std::optional<std::string> Brand;
  std::optional<std::string> LotNumber;
  std::optional<std::int64_t> DoseNumber;
  std::optional<std::string> InjectionSite;
  std::optional<std::string> Route;
  std::string AdministeredAt;
  std::optional<std::string> NextDoseDueAt;
  std::optional<std::string> PractitionerUuid;
  std::optional<std::string> AppointmentUuid;
  std::optional<std::string> AdverseReaction;
  std::optional<std::string> Notes;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, VaccineName, Brand, LotNumber, DoseNumber, InjectionSite, Route,
               AdministeredAt, NextDoseDueAt, PractitionerUuid, AppointmentUuid, AdverseReaction,
               Notes);
  }
};

inline constexpr std::string_view kGetPatientVaccinationByUUID =
    R"sql(-- name: GetPatientVaccinationByUUID :one
SELECT id, uuid, patient_uuid, vaccine_name, brand, lot_number, dose_number, injection_site, route,
       administered_at, next_dose_due_at, practitioner_uuid, appointment_uuid, adverse_reaction,
       notes, created_at, updated_at, deleted_at
FROM patient_vaccinations WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

inline constexpr std::string_view kListPatientVaccinations =
    R"sql(-- name: ListPatientVaccinations :many
SELECT id, uuid, patient_uuid, vaccine_name, brand, lot_number, dose_number, injection_site, route,
       administered_at, next_dose_due_at, practitioner_uuid, appointment_uuid, adverse_reaction,
       notes, created_at, updated_at, deleted_at
FROM patient_vaccinations WHERE patient_uuid = ? AND deleted_at IS NULL
ORDER BY administered_at DESC)sql";

inline constexpr std::string_view kSoftDeletePatientVaccination =
    R"sql(-- name: SoftDeletePatientVaccination :one
UPDATE patient_vaccinations SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
                                updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL
RETURNING id, uuid, patient_uuid, vaccine_name, brand, lot_number, dose_number, injection_site,
          route, administered_at, next_dose_due_at, practitioner_uuid, appointment_uuid,
          adverse_reaction, notes, created_at, updated_at, deleted_at)sql";

inline constexpr std::string_view kUpsertPatientVaccination =
    R"sql(-- name: UpsertPatientVaccination :one
INSERT INTO patient_vaccinations (uuid, patient_uuid, vaccine_name, brand, lot_number, dose_number,
                                  injection_site, route, administered_at, next_dose_due_at,
                                  practitioner_uuid, appointment_uuid, adverse_reaction, notes)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (uuid) DO UPDATE SET
  vaccine_name = excluded.vaccine_name,
  brand = excluded.brand,
  lot_number = excluded.lot_number,
  dose_number = excluded.dose_number,
  injection_site = excluded.injection_site,
  route = excluded.route,
  administered_at = excluded.administered_at,
  next_dose_due_at = excluded.next_dose_due_at,
  practitioner_uuid = excluded.practitioner_uuid,
  appointment_uuid = excluded.appointment_uuid,
  adverse_reaction = excluded.adverse_reaction,
  notes = excluded.notes,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, uuid, patient_uuid, vaccine_name, brand, lot_number, dose_number, injection_site,
          route, administered_at, next_dose_due_at, practitioner_uuid, appointment_uuid,
          adverse_reaction, notes, created_at, updated_at, deleted_at)sql";

struct PatientConventionEnrollment {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::string ConventionUuid;
  std::optional<std::string> MemberNumber;
  std::optional<std::string> EnrolledAt;
  std::int64_t IsActive = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  static constexpr std::array<std::string_view, 10> kColumns{
      "id",          "uuid",      "patient_uuid", "convention_uuid", "member_number",
      "enrolled_at", "is_active", "created_at",   "updated_at",      "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, ConventionUuid, MemberNumber, EnrolledAt, IsActive, CreatedAt,
               UpdatedAt, DeletedAt);
  }
};

struct UpsertConventionEnrollmentParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string ConventionUuid;
  std::optional<std::string> MemberNumber;
  std::optional<std::string> EnrolledAt;
  std::int64_t IsActive = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, ConventionUuid, MemberNumber, EnrolledAt, IsActive);
  }
};

inline constexpr std::string_view kGetConventionEnrollmentByUUID =
    R"sql(-- name: GetConventionEnrollmentByUUID :one
SELECT id, uuid, patient_uuid, convention_uuid, member_number, enrolled_at, is_active, created_at,
       updated_at, deleted_at
FROM patient_convention_enrollments WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

inline constexpr std::string_view kSoftDeleteConventionEnrollment =
    R"sql(-- name: SoftDeleteConventionEnrollment :one
UPDATE patient_convention_enrollments SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
                                          updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL
RETURNING id, uuid, patient_uuid, convention_uuid, member_number, enrolled_at, is_active,
          created_at, updated_at, deleted_at)sql";

inline constexpr std::string_view kUpsertConventionEnrollment =
    R"sql(-- name: UpsertConventionEnrollment :one
INSERT INTO patient_convention_enrollments (uuid, patient_uuid, convention_uuid, member_number,
                                            enrolled_at, is_active)
VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT (uuid) DO UPDATE SET
  convention_uuid = excluded.convention_uuid,
  member_number = excluded.member_number,
  enrolled_at = excluded.enrolled_at,
  is_active = excluded.is_active,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, uuid, patient_uuid, convention_uuid, member_number, enrolled_at, is_active,
          created_at, updated_at, deleted_at)sql";

struct ListConventionEnrollmentsRow {
  PatientConventionEnrollment enrollment;
  std::string ConventionName;
  std::string ConventionPayerType;

  static constexpr auto kColumns =
      ConcatColumns(PatientConventionEnrollment::kColumns,
                    std::array<std::string_view, 2>{"convention_name", "convention_payer_type"});
  template <class = void>
  auto Fields() {
    return TieAfter(enrollment.Fields(), ConventionName, ConventionPayerType);
  }
};

// Active and inactive enrolments alike, whatever became of the convention since: billing
// still needs the name of a convention that was deleted after the patient enrolled.
inline constexpr std::string_view kListConventionEnrollments =
    R"sql(-- name: ListConventionEnrollments :many
SELECT e.id, e.uuid, e.patient_uuid, e.convention_uuid, e.member_number, e.enrolled_at,
       e.is_active, e.created_at, e.updated_at, e.deleted_at,
       c.name AS convention_name, c.payer_type AS convention_payer_type
FROM patient_convention_enrollments e
JOIN conventions c ON c.uuid = e.convention_uuid
WHERE e.patient_uuid = ? AND e.deleted_at IS NULL
ORDER BY e.created_at DESC)sql";

inline constexpr std::string_view kClearPrimaryEmergencyContacts =
    R"sql(-- name: ClearPrimaryEmergencyContacts :exec
UPDATE patient_emergency_contacts
SET is_primary = 0, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE patient_uuid = ? AND deleted_at IS NULL)sql";

inline constexpr std::string_view kListActivePatientMedications =
    R"sql(-- name: ListActivePatientMedications :many
SELECT id, uuid, patient_uuid, drug_name, dosage, frequency, route, instructions, started_at,
       ended_at, status, is_chronic, practitioner_uuid, prescription_uuid, notes, created_at,
       updated_at, deleted_at
FROM patient_medications
WHERE patient_uuid = ? AND deleted_at IS NULL AND status = 'active'
ORDER BY is_chronic DESC, drug_name ASC)sql";

struct StopPatientMedicationParams {
  std::string Status;
  std::optional<std::string> EndedAt;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(Status, EndedAt, Uuid);
  }
};

inline constexpr std::string_view kStopPatientMedication =
    R"sql(-- name: StopPatientMedication :one
UPDATE patient_medications
SET status = ?1, ended_at = COALESCE(?2, strftime('%Y-%m-%d', 'now')),
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ?3 AND deleted_at IS NULL
RETURNING id, uuid, patient_uuid, drug_name, dosage, frequency, route, instructions, started_at,
          ended_at, status, is_chronic, practitioner_uuid, prescription_uuid, notes, created_at,
          updated_at, deleted_at)sql";

struct ListPatientVaccinationsDueRow {
  PatientVaccination vaccination;
  std::optional<std::string> PatientName;
  std::optional<std::string> PatientPhone;

  static constexpr auto kColumns =
      ConcatColumns(PatientVaccination::kColumns,
                    std::array<std::string_view, 2>{"patient_name", "patient_phone"});
  template <class = void>
  auto Fields() {
    return TieAfter(vaccination.Fields(), PatientName, PatientPhone);
  }
};

// A dose stays due until its next-dose date is cleared or the row is deleted. Doses of a
// deleted patient are left out: nobody is to be called back for a record the clinic removed.
inline constexpr std::string_view kListPatientVaccinationsDue =
    R"sql(-- name: ListPatientVaccinationsDue :many
SELECT v.id, v.uuid, v.patient_uuid, v.vaccine_name, v.brand, v.lot_number, v.dose_number,
       v.injection_site, v.route, v.administered_at, v.next_dose_due_at, v.practitioner_uuid,
       v.appointment_uuid, v.adverse_reaction, v.notes, v.created_at, v.updated_at,
       v.deleted_at, p.full_name AS patient_name, p.phone_number AS patient_phone
FROM patient_vaccinations v
JOIN patients p ON p.uuid = v.patient_uuid
WHERE v.deleted_at IS NULL AND p.deleted_at IS NULL
  AND v.next_dose_due_at IS NOT NULL AND v.next_dose_due_at <= ?
ORDER BY v.next_dose_due_at ASC)sql";

struct ListMatchingAllergiesForDrugRow {
  PatientAllergy allergy;
  std::string InteractionClassName;

  static constexpr auto kColumns = ConcatColumns(
      PatientAllergy::kColumns, std::array<std::string_view, 1>{"interaction_class_name"});
  template <class = void>
  auto Fields() {
    return TieAfter(allergy.Fields(), InteractionClassName);
  }
};

struct ListMatchingAllergiesForDrugParams {
  std::string PatientUuid;
  std::string DrugUuid;
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, DrugUuid);
  }
};

// drug_interaction_class_members.sql. A drug belongs to a class at most once, so an allergy
// comes back at most once; ordered by allergen so the warnings read the same every time.
inline constexpr std::string_view kListMatchingAllergiesForDrug =
    R"sql(-- name: ListMatchingAllergiesForDrug :many
SELECT a.id, a.uuid, a.patient_uuid, a.allergen, a.reaction, a.severity, a.notes,
       a.interaction_class_uuid, a.created_at, a.updated_at, a.deleted_at,
       k.name AS interaction_class_name
FROM patient_allergies a
JOIN drug_interaction_class_members m ON m.interaction_class_uuid = a.interaction_class_uuid
JOIN drug_interaction_classes k ON k.uuid = a.interaction_class_uuid
WHERE a.patient_uuid = ? AND a.deleted_at IS NULL AND m.drug_uuid = ?
ORDER BY a.allergen ASC)sql";

}  // namespace norvessa::models
