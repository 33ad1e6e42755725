#pragma once

// consultations.sql and consultation_attachments.sql: the consultation row, its writes and
// reads, the consultation list with its joined patient, practitioner, visit and billing
// figures, and the files attached to a consultation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"
#include "core/database/models/patients.h"

namespace norvessa::models {

struct Consultation {
  std::int64_t ID = 0;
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
  std::int64_t HasUnresolvedConflict = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 20> kColumns{"id",
                                                             "uuid",
                                                             "patient_uuid",
                                                             "appointment_uuid",
                                                             "practitioner_uuid",
                                                             "consultation_date",
                                                             "follow_up_date",
                                                             "weight",
                                                             "height",
                                                             "blood_pressure",
                                                             "temperature",
                                                             "motif",
                                                             "exam_notes",
                                                             "diagnosis",
                                                             "plan",
                                                             "is_active",
                                                             "has_unresolved_conflict",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, AppointmentUuid, PractitionerUuid, ConsultationDate,
               FollowUpDate, Weight, Height, BloodPressure, Temperature, Motif, ExamNotes,
               Diagnosis, Plan, IsActive, HasUnresolvedConflict, CreatedAt, UpdatedAt, DeletedAt);
  }
};

// "plan" is also a keyword of SQLite: statements that return whole rows quote it.
inline constexpr std::string_view kGetConsultationByUUID =
    R"sql(-- name: GetConsultationByUUID :one
SELECT id, uuid, patient_uuid, appointment_uuid, practitioner_uuid, consultation_date,
       follow_up_date, weight, height, blood_pressure, temperature, motif, exam_notes, diagnosis,
       "plan", is_active, has_unresolved_conflict, created_at, updated_at, deleted_at
FROM consultations WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

struct UpsertConsultationParams {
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
  std::optional<std::string> CreatedAt;  // insert only; NULL stores now
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, AppointmentUuid, PractitionerUuid, ConsultationDate, FollowUpDate,
               Weight, Height, BloodPressure, Temperature, Motif, ExamNotes, Diagnosis, Plan,
               CreatedAt);
  }
};

#define NV_CONSULTATION_COLUMNS_                                                             \
  "id, uuid, patient_uuid, appointment_uuid, practitioner_uuid, consultation_date, "        \
  "follow_up_date, weight, height, blood_pressure, temperature, motif, exam_notes, "        \
  "diagnosis, \"plan\", is_active, has_unresolved_conflict, created_at, updated_at, deleted_at"

// An existing uuid keeps its id, creation, flags and deletion: a deleted consultation stays
// deleted. Every other column takes the given value, NULL included.
inline constexpr std::string_view kUpsertConsultation =
    "-- name: UpsertConsultation :one\n"
    "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, practitioner_uuid,\n"
    "  consultation_date, follow_up_date, weight, height, blood_pressure, temperature, motif,\n"
    "  exam_notes, diagnosis, plan, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14,\n"
    "  COALESCE(CAST(?15 AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))\n"
    "ON CONFLICT(uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid, appointment_uuid = excluded.appointment_uuid,\n"
    "  practitioner_uuid = excluded.practitioner_uuid,\n"
    "  consultation_date = excluded.consultation_date, follow_up_date = excluded.follow_up_date,\n"
    "  weight = excluded.weight, height = excluded.height,\n"
    "  blood_pressure = excluded.blood_pressure, temperature = excluded.temperature,\n"
    "  motif = excluded.motif, exam_notes = excluded.exam_notes, diagnosis = excluded.diagnosis,\n"
    "  plan = excluded.plan, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "RETURNING " NV_CONSULTATION_COLUMNS_;

inline constexpr std::string_view kSoftDeleteConsultation =
    "-- name: SoftDeleteConsultation :one\n"
    "UPDATE consultations SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), is_active = 0,\n"
    "  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "WHERE uuid = ? AND deleted_at IS NULL\n"
    "RETURNING " NV_CONSULTATION_COLUMNS_;

#undef NV_CONSULTATION_COLUMNS_

struct CountConsultationPatientLinksParams {
  std::string ConsultationUuid;
  std::string AppointmentUuid;  // the row's appointment after the save; "" for none
  std::string PatientUuid;      // the patient the save gives the consultation
  template <class = void>
  auto Fields() const {
    return Tie(ConsultationUuid, AppointmentUuid, PatientUuid);
  }
};

// The live records that tie a consultation to its patient: its appointment when that visit
// is another patient's, and the prescriptions, documents, laboratory requests and payments
// that name it (a payment also through its appointment). A consultation moved to another
// patient while any of these exists would leave them with the first patient.
inline constexpr std::string_view kCountConsultationPatientLinks =
    R"sql(-- name: CountConsultationPatientLinks :one
SELECT (SELECT COUNT(*) FROM appointments a
        WHERE ?2 <> '' AND a.uuid = ?2 AND a.deleted_at IS NULL AND a.patient_uuid <> ?3)
     + (SELECT COUNT(*) FROM prescriptions rx
        WHERE rx.consultation_uuid = ?1 AND rx.deleted_at IS NULL)
     + (SELECT COUNT(*) FROM documents d
        WHERE d.consultation_uuid = ?1 AND d.deleted_at IS NULL)
     + (SELECT COUNT(*) FROM lab_requests lr
        WHERE lr.consultation_uuid = ?1 AND lr.deleted_at IS NULL)
     + (SELECT COUNT(*) FROM payments pay
        WHERE pay.deleted_at IS NULL
          AND (pay.consultation_uuid = ?1 OR (?2 <> '' AND pay.appointment_uuid = ?2))))sql";

// ---- ListConsultations: consultations with their patient, practitioner, visit and bill ----

struct ListConsultationsRow {
  std::int64_t ID = 0;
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
  std::string CreatedAt;
  std::string UpdatedAt;
  std::int64_t HasUnresolvedConflict = 0;
  std::string PatientName;
  std::optional<std::string> PatientPhone;
  std::optional<std::string> PatientDateOfBirth;
  std::optional<std::string> PatientSex;
  std::optional<std::string> PatientPhotoFilename;
  std::optional<std::string> PractitionerName;
  std::optional<std::string> PractitionerSpecialty;
  std::optional<std::string> AppointmentScheduledAt;
  std::optional<std::string> AppointmentStatus;
  std::int64_t PrescriptionCount = 0;
  double ExpectedAmount = 0;
  double AmountPaid = 0;
  std::int64_t PaymentMissing = 0;

  static constexpr std::array<std::string_view, 31> kColumns{"id",
                                                             "uuid",
                                                             "patient_uuid",
                                                             "appointment_uuid",
                                                             "practitioner_uuid",
                                                             "consultation_date",
                                                             "follow_up_date",
                                                             "weight",
                                                             "height",
                                                             "blood_pressure",
                                                             "temperature",
                                                             "motif",
                                                             "exam_notes",
                                                             "diagnosis",
                                                             "plan",
                                                             "created_at",
                                                             "updated_at",
                                                             "has_unresolved_conflict",
                                                             "patient_name",
                                                             "patient_phone",
                                                             "patient_date_of_birth",
                                                             "patient_sex",
                                                             "patient_photo_filename",
                                                             "practitioner_name",
                                                             "practitioner_specialty",
                                                             "appointment_scheduled_at",
                                                             "appointment_status",
                                                             "prescription_count",
                                                             "expected_amount",
                                                             "amount_paid",
                                                             "payment_missing"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, AppointmentUuid, PractitionerUuid, ConsultationDate,
               FollowUpDate, Weight, Height, BloodPressure, Temperature, Motif, ExamNotes,
               Diagnosis, Plan, CreatedAt, UpdatedAt, HasUnresolvedConflict, PatientName,
               PatientPhone, PatientDateOfBirth, PatientSex, PatientPhotoFilename, PractitionerName,
               PractitionerSpecialty, AppointmentScheduledAt, AppointmentStatus, PrescriptionCount,
               ExpectedAmount, AmountPaid, PaymentMissing);
  }
};

struct ListConsultationsParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string AppointmentUuid;
  std::string PractitionerUuid;
  std::string From;
  std::string To;
  std::string Search;
  std::int64_t Limit = 0;
  std::string SearchMatch;  // PatientListSearchOf(Search)
  std::int64_t SearchPhones = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, AppointmentUuid, PractitionerUuid, From, To, Search, Limit,
               SearchMatch, SearchPhones);
  }
};

// Centimes the visit is expected to bring: the live payment's patient share, else its live
// services' prices, else 0 (no live visit at all: 0).
#define NV_CONSULTATION_EXPECTED_CENTIMES_                                                \
  "(CASE WHEN a.id IS NULL THEN 0\n"                                                      \
  "      WHEN pay.id IS NOT NULL THEN centimes(pay.patient_share_amount)\n"               \
  "      ELSE COALESCE((SELECT SUM(centimes(vs.unit_price)) FROM visit_services vs\n"     \
  "                     WHERE vs.appointment_uuid = a.uuid AND vs.deleted_at IS NULL),\n" \
  "                    0) END)"
// Centimes collected: the live steps of every payment of the visit, deleted or not.
#define NV_CONSULTATION_PAID_CENTIMES_                                  \
  "(CASE WHEN a.id IS NULL THEN 0\n"                                    \
  "      ELSE COALESCE((SELECT SUM(centimes(t.amount))\n"               \
  "                     FROM payment_transactions t\n"                  \
  "                     JOIN payments px ON px.uuid = t.payment_uuid\n" \
  "                     WHERE px.appointment_uuid = a.uuid AND t.deleted_at IS NULL), 0) END)"

// An empty filter is switched off; of two consultations made in the same millisecond on
// one day, the later insert comes first. The status is compared in whole centimes, so amounts
// that add up to the bill in DA are never reported missing by a rounding remainder.
inline constexpr std::string_view kListConsultations =
    "-- name: ListConsultations :many\n"
    "SELECT c.id, c.uuid, c.patient_uuid, c.appointment_uuid, c.practitioner_uuid,\n"
    "       c.consultation_date, c.follow_up_date, c.weight, c.height, c.blood_pressure,\n"
    "       c.temperature, c.motif, c.exam_notes, c.diagnosis, c.\"plan\", c.created_at,\n"
    "       c.updated_at, c.has_unresolved_conflict,\n"
    "       TRIM(COALESCE(p.last_name, '') || ' ' || COALESCE(p.first_name, '')) AS patient_name,\n"
    "       p.phone_number AS patient_phone, p.date_of_birth AS patient_date_of_birth,\n"
    "       p.sex AS patient_sex, u.filename AS patient_photo_filename,\n"
    "       pr.full_name AS practitioner_name, pr.specialty AS practitioner_specialty,\n"
    "       a.scheduled_at AS appointment_scheduled_at, a.status AS appointment_status,\n"
    "       CAST((SELECT COUNT(*) FROM prescriptions rx\n"
    "             WHERE rx.consultation_uuid = c.uuid AND rx.deleted_at IS NULL) AS INTEGER)\n"
    "         AS prescription_count,\n"
    "       CAST(" NV_CONSULTATION_EXPECTED_CENTIMES_ " AS REAL) / 100.0 AS expected_amount,\n"
    "       CAST(" NV_CONSULTATION_PAID_CENTIMES_ " AS REAL) / 100.0 AS amount_paid,\n"
    "       CASE WHEN a.status = 'done'\n"
    "             AND " NV_CONSULTATION_PAID_CENTIMES_ " < " NV_CONSULTATION_EXPECTED_CENTIMES_ "\n"
    "            THEN 1 ELSE 0 END AS payment_missing\n"
    "FROM consultations c\n"
    "JOIN patients p ON p.uuid = c.patient_uuid\n"
    "LEFT JOIN uploads u ON u.uuid = p.photo_uuid\n"
    "LEFT JOIN practitioners pr ON pr.uuid = c.practitioner_uuid\n"
    "LEFT JOIN appointments a ON a.uuid = c.appointment_uuid AND a.deleted_at IS NULL\n"
    "LEFT JOIN payments pay ON pay.appointment_uuid = a.uuid AND pay.deleted_at IS NULL\n"
    "WHERE c.deleted_at IS NULL\n"
    "  AND (CAST(?1 AS TEXT) = '' OR c.uuid = ?1)\n"
    "  AND (CAST(?2 AS TEXT) = '' OR c.patient_uuid = ?2)\n"
    "  AND (CAST(?3 AS TEXT) = '' OR c.appointment_uuid = ?3)\n"
    "  AND (CAST(?4 AS TEXT) = '' OR c.practitioner_uuid = ?4)\n"
    "  AND (CAST(?5 AS TEXT) = '' OR c.consultation_date >= ?5)\n"
    "  AND (CAST(?6 AS TEXT) = '' OR c.consultation_date <= ?6)\n"
    "  AND (CAST(?7 AS TEXT) = '' OR +p.id IN (\n"
    "         " NV_SEARCHED_PATIENT_IDS_("?7", "?9", "?10") ")\n"
    "       OR c.motif LIKE '%' || ?7 || '%'\n"
    "       OR c.diagnosis LIKE '%' || ?7 || '%')\n"
    "ORDER BY c.consultation_date DESC, c.created_at DESC, c.id DESC\n"
    "LIMIT ?8";

#undef NV_CONSULTATION_EXPECTED_CENTIMES_
#undef NV_CONSULTATION_PAID_CENTIMES_

// ---- consultation_attachments.sql ----

struct ConsultationAttachment {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string ConsultationUuid;
  std::string UploadUuid;
  std::optional<std::string> Label;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 8> kColumns{
      "id",    "uuid",       "consultation_uuid", "upload_uuid",
      "label", "created_at", "updated_at",        "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, ConsultationUuid, UploadUuid, Label, CreatedAt, UpdatedAt, DeletedAt);
  }
};

struct ListConsultationAttachmentsRow {
  std::string Uuid;
  std::string ConsultationUuid;
  std::optional<std::string> Label;
  std::string CreatedAt;
  std::string UploadUuid;
  std::string UploadFilename;
  std::optional<std::string> UploadMimeType;
  std::optional<std::int64_t> UploadSize;

  static constexpr std::array<std::string_view, 8> kColumns{
      "uuid",        "consultation_uuid", "label",            "created_at",
      "upload_uuid", "upload_filename",   "upload_mime_type", "upload_size"};
  template <class = void>
  auto Fields() {
    return Tie(Uuid, ConsultationUuid, Label, CreatedAt, UploadUuid, UploadFilename, UploadMimeType,
               UploadSize);
  }
};

struct CreateConsultationAttachmentParams {
  std::string Uuid;
  std::string ConsultationUuid;
  std::string UploadUuid;
  std::optional<std::string> Label;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, ConsultationUuid, UploadUuid, Label);
  }
};

inline constexpr std::string_view kCreateConsultationAttachment =
    R"sql(-- name: CreateConsultationAttachment :one
INSERT INTO consultation_attachments (uuid, consultation_uuid, upload_uuid, label)
VALUES (?, ?, ?, ?)
RETURNING id, uuid, consultation_uuid, upload_uuid, label, created_at, updated_at, deleted_at)sql";

// Newest first; of two made in the same millisecond, the later insert first.
inline constexpr std::string_view kListConsultationAttachments =
    R"sql(-- name: ListConsultationAttachments :many
SELECT ca.uuid, ca.consultation_uuid, ca.label, ca.created_at, u.uuid AS upload_uuid,
       u.filename AS upload_filename, u.mime_type AS upload_mime_type, u.size AS upload_size
FROM consultation_attachments ca
JOIN uploads u ON u.uuid = ca.upload_uuid
WHERE ca.consultation_uuid = ? AND ca.deleted_at IS NULL
ORDER BY ca.created_at DESC, ca.id DESC)sql";

inline constexpr std::string_view kSoftDeleteConsultationAttachment =
    R"sql(-- name: SoftDeleteConsultationAttachment :one
UPDATE consultation_attachments
SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL
RETURNING id, uuid, consultation_uuid, upload_uuid, label, created_at, updated_at, deleted_at)sql";

}  // namespace norvessa::models
