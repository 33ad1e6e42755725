#pragma once

// appointments.sql: the appointments table's row record, its reads, counts and writes, and
// the visit list that joins each visit with its patient, practitioner, clinical counts and
// billing figures.
//
// The visit time of a row is its booked time, or its creation time for a walk-in. Bounds on
// it are written as two ranges, one on `scheduled_at` and one on `created_at` of the rows
// without a booked time, so that each range is served by its column's index; the COALESCE
// of the two would read every visit ever made. An empty lower bound is below every instant
// and an empty upper bound is replaced by "~", above every instant text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"
#include "core/database/models/patients.h"

namespace norvessa::models {

struct Appointment {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ScheduledAt;
  std::string Status;
  std::string VisitType;
  std::optional<std::string> ArrivedAt;
  std::optional<std::string> Notes;
  std::int64_t IsActive = 0;
  std::int64_t HasUnresolvedConflict = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 14> kColumns{"id",
                                                             "uuid",
                                                             "patient_uuid",
                                                             "practitioner_uuid",
                                                             "scheduled_at",
                                                             "status",
                                                             "visit_type",
                                                             "arrived_at",
                                                             "notes",
                                                             "is_active",
                                                             "has_unresolved_conflict",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, PractitionerUuid, ScheduledAt, Status, VisitType, ArrivedAt,
               Notes, IsActive, HasUnresolvedConflict, CreatedAt, UpdatedAt, DeletedAt);
  }
};

inline constexpr std::string_view kGetAppointmentByUUID = R"sql(-- name: GetAppointmentByUUID :one
SELECT id, uuid, patient_uuid, practitioner_uuid, scheduled_at, status, visit_type, arrived_at,
       notes, is_active, has_unresolved_conflict, created_at, updated_at, deleted_at
FROM appointments WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

#define NV_APPOINTMENT_COLUMNS_                                                            \
  "id, uuid, patient_uuid, practitioner_uuid, scheduled_at, status, visit_type, arrived_at, " \
  "notes, is_active, has_unresolved_conflict, created_at, updated_at, deleted_at"

// The visit time of `alias` lies in [from, to): the booked time, else the creation time.
#define NV_VISIT_TIME_IN_(alias, from, to)                                                  \
  "((" alias ".scheduled_at >= " from " AND " alias ".scheduled_at < COALESCE(NULLIF(" to \
  ", ''), '~'))\n"                                                                          \
  "    OR (+" alias ".scheduled_at IS NULL AND " alias ".created_at >= " from " AND " alias \
  ".created_at < COALESCE(NULLIF(" to ", ''), '~')))"

// The ids of the rows whose visit time lies in [from, to), each range from its own index.
#define NV_VISIT_IDS_IN_(from, to)                                                        \
  "(SELECT id FROM appointments WHERE scheduled_at >= " from                              \
  " AND scheduled_at < COALESCE(NULLIF(" to ", ''), '~')\n"                              \
  "   UNION ALL SELECT id FROM appointments WHERE +scheduled_at IS NULL AND created_at >= " \
  from " AND created_at < COALESCE(NULLIF(" to ", ''), '~'))"

// Open statuses: only these count for the one-visit-per-day rule, the slot check and the
// active-only filter.
#define NV_OPEN_STATUS_(alias) alias ".status IN ('scheduled', 'arrived', 'in_consultation')"

inline constexpr std::string_view kCountAppointmentsInWindow =
    "-- name: CountAppointmentsInWindow :one\n"
    "SELECT COUNT(*) FROM appointments a\n"
    "WHERE +a.deleted_at IS NULL\n"
    "  AND a.scheduled_at >= ?3 AND a.scheduled_at < ?4\n"
    "  AND " NV_OPEN_STATUS_("+a") "\n"
    "  AND (?1 = '' OR a.uuid <> ?1)\n"
    "  AND (?2 = '' OR a.practitioner_uuid = ?2)";

struct CountAppointmentsInWindowParams {
  std::string ExcludeUuid;
  std::string PractitionerUuid;
  std::string WindowStart;
  std::string WindowEnd;
  template <class = void>
  auto Fields() const {
    return Tie(ExcludeUuid, PractitionerUuid, WindowStart, WindowEnd);
  }
};

// Walk-ins count on the day of their creation.
inline constexpr std::string_view kCountPatientAppointmentsOnDay =
    "-- name: CountPatientAppointmentsOnDay :one\n"
    "SELECT COUNT(*) FROM appointments a\n"
    "WHERE +a.deleted_at IS NULL AND a.patient_uuid = ?1\n"
    "  AND (?2 = '' OR a.uuid <> ?2)\n"
    "  AND " NV_OPEN_STATUS_("a") "\n"
    "  AND " NV_VISIT_TIME_IN_("a", "?3", "?4");

struct CountPatientAppointmentsOnDayParams {
  std::string PatientUuid;
  std::string ExcludeUuid;
  std::string DayStart;
  std::string DayEnd;
  template <class = void>
  auto Fields() const {
    return Tie(PatientUuid, ExcludeUuid, DayStart, DayEnd);
  }
};

struct GetAppointmentStatsRow {
  std::int64_t Total = 0;
  std::int64_t Scheduled = 0;
  std::int64_t Arrived = 0;
  std::int64_t InConsultation = 0;
  std::int64_t Done = 0;
  std::int64_t NoShow = 0;
  std::int64_t Cancelled = 0;
  std::int64_t WalkIns = 0;

  static constexpr std::array<std::string_view, 8> kColumns{
      "total", "scheduled", "arrived", "in_consultation", "done", "no_show", "cancelled",
      "walk_ins"};
  template <class = void>
  auto Fields() {
    return Tie(Total, Scheduled, Arrived, InConsultation, Done, NoShow, Cancelled, WalkIns);
  }
};

struct GetAppointmentStatsParams {
  std::string From;
  std::string To;
  template <class = void>
  auto Fields() const {
    return Tie(From, To);
  }
};

#define NV_COUNT_STATUS_(status, column) \
  "CAST(COALESCE(SUM(CASE WHEN a.status = '" status "' THEN 1 ELSE 0 END), 0) AS INTEGER) AS " column

inline constexpr std::string_view kGetAppointmentStats =
    "-- name: GetAppointmentStats :one\n"
    "SELECT CAST(COUNT(*) AS INTEGER) AS total,\n"
    "       " NV_COUNT_STATUS_("scheduled", "scheduled") ",\n"
    "       " NV_COUNT_STATUS_("arrived", "arrived") ",\n"
    "       " NV_COUNT_STATUS_("in_consultation", "in_consultation") ",\n"
    "       " NV_COUNT_STATUS_("done", "done") ",\n"
    "       " NV_COUNT_STATUS_("no_show", "no_show") ",\n"
    "       " NV_COUNT_STATUS_("cancelled", "cancelled") ",\n"
    "       CAST(COALESCE(SUM(CASE WHEN a.scheduled_at IS NULL THEN 1 ELSE 0 END), 0) AS INTEGER)"
    " AS walk_ins\n"
    "FROM appointments a\n"
    "WHERE a.id IN " NV_VISIT_IDS_IN_("?1", "?2") "\n"
    "  AND a.deleted_at IS NULL AND " NV_VISIT_TIME_IN_("a", "?1", "?2");

#undef NV_COUNT_STATUS_

struct UpsertAppointmentParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ScheduledAt;
  std::string VisitType;
  std::string Status;
  std::optional<std::string> Notes;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, PractitionerUuid, ScheduledAt, VisitType, Status, Notes);
  }
};

// An existing uuid keeps its status, arrival, flags, creation and deletion.
inline constexpr std::string_view kUpsertAppointment =
    "-- name: UpsertAppointment :one\n"
    "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, scheduled_at, visit_type,\n"
    "                          status, notes)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
    "ON CONFLICT(uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid, practitioner_uuid = excluded.practitioner_uuid,\n"
    "  scheduled_at = excluded.scheduled_at, visit_type = excluded.visit_type,\n"
    "  notes = excluded.notes, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "RETURNING " NV_APPOINTMENT_COLUMNS_;

struct SetAppointmentStatusParams {
  std::string Status;
  std::optional<std::string> Notes;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(Status, Notes, Uuid);
  }
};

// The first arrival is kept: `arrived_at` is stamped only while it is empty, never cleared.
inline constexpr std::string_view kSetAppointmentStatus =
    "-- name: SetAppointmentStatus :one\n"
    "UPDATE appointments SET status = ?1,\n"
    "  arrived_at = CASE WHEN ?1 = 'arrived' AND arrived_at IS NULL\n"
    "                    THEN strftime('%Y-%m-%dT%H:%M:%fZ', 'now') ELSE arrived_at END,\n"
    "  notes = COALESCE(?2, notes), updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "WHERE uuid = ?3 AND deleted_at IS NULL\n"
    "RETURNING " NV_APPOINTMENT_COLUMNS_;

inline constexpr std::string_view kSoftDeleteAppointment =
    "-- name: SoftDeleteAppointment :one\n"
    "UPDATE appointments SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), is_active = 0,\n"
    "  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "WHERE uuid = ? AND deleted_at IS NULL\n"
    "RETURNING " NV_APPOINTMENT_COLUMNS_;

// ---- ListAppointments: the board, the queue and one visit with its joined figures ----

struct ListAppointmentsRow {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ScheduledAt;
  std::optional<std::string> ArrivedAt;
  std::string Status;
  std::string VisitType;
  std::optional<std::string> Notes;
  std::int64_t IsActive = 0;
  std::int64_t HasUnresolvedConflict = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string PatientName;
  std::optional<std::string> PatientPhone;
  std::optional<std::string> PatientPhotoFilename;
  std::optional<std::string> PractitionerName;
  std::optional<std::string> PractitionerSpecialty;
  std::int64_t ConsultationCount = 0;
  std::int64_t SevereAllergyCount = 0;
  double ExpectedAmount = 0;
  double AmountPaid = 0;
  std::int64_t PaymentMissing = 0;

  static constexpr std::array<std::string_view, 23> kColumns{"id",
                                                             "uuid",
                                                             "patient_uuid",
                                                             "practitioner_uuid",
                                                             "scheduled_at",
                                                             "arrived_at",
                                                             "status",
                                                             "visit_type",
                                                             "notes",
                                                             "is_active",
                                                             "has_unresolved_conflict",
                                                             "created_at",
                                                             "updated_at",
                                                             "patient_name",
                                                             "patient_phone",
                                                             "patient_photo_filename",
                                                             "practitioner_name",
                                                             "practitioner_specialty",
                                                             "consultation_count",
                                                             "severe_allergy_count",
                                                             "expected_amount",
                                                             "amount_paid",
                                                             "payment_missing"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, PractitionerUuid, ScheduledAt, ArrivedAt, Status, VisitType,
               Notes, IsActive, HasUnresolvedConflict, CreatedAt, UpdatedAt, PatientName,
               PatientPhone, PatientPhotoFilename, PractitionerName, PractitionerSpecialty,
               ConsultationCount, SevereAllergyCount, ExpectedAmount, AmountPaid, PaymentMissing);
  }
};

struct ListAppointmentsParams {
  std::string Uuid;
  std::string ExcludeUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::string Status;
  std::string VisitType;
  std::string From;
  std::string To;
  std::int64_t WalkInsOnly = 0;
  std::int64_t ScheduledOnly = 0;
  std::int64_t ActiveOnly = 0;
  std::string Search;
  std::int64_t Limit = 0;
  std::string SearchMatch;  // PatientListSearchOf(Search)
  std::int64_t SearchPhones = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, ExcludeUuid, PatientUuid, PractitionerUuid, Status, VisitType, From, To,
               WalkInsOnly, ScheduledOnly, ActiveOnly, Search, Limit, SearchMatch, SearchPhones);
  }
};

// Centimes of what the visit is expected to bring: the live payment's patient share, else
// its live services' prices, else 0.
#define NV_EXPECTED_CENTIMES_                                                          \
  "(CASE WHEN pay.id IS NOT NULL THEN centimes(pay.patient_share_amount)\n"            \
  "      ELSE COALESCE((SELECT SUM(centimes(vs.unit_price)) FROM visit_services vs\n"  \
  "                     WHERE vs.appointment_uuid = a.uuid AND vs.deleted_at IS NULL),\n" \
  "                    0) END)"
// Centimes collected: the live steps of every payment of the visit, deleted or not.
#define NV_PAID_CENTIMES_                                                                  \
  "COALESCE((SELECT SUM(centimes(t.amount)) FROM payment_transactions t\n"                 \
  "          JOIN payments px ON px.uuid = t.payment_uuid\n"                               \
  "          WHERE px.appointment_uuid = a.uuid AND t.deleted_at IS NULL), 0)"

// The consultations are counted on their appointment's index whatever the statistics say:
// imported consultations have no appointment, and statistics over those NULLs made that
// index look useless, so the planner read every consultation for each visit.
// The candidate rows come from the index that serves the filter given: the uuid, else the
// visit-time ranges; the outer filters then hold every row to every filter. A branch whose
// switch is off costs nothing, as its condition does not depend on the row.
inline constexpr std::string_view kListAppointments =
    "-- name: ListAppointments :many\n"
    "SELECT a.id, a.uuid, a.patient_uuid, a.practitioner_uuid, a.scheduled_at, a.arrived_at,\n"
    "       a.status, a.visit_type, a.notes, a.is_active, a.has_unresolved_conflict,\n"
    "       a.created_at, a.updated_at,\n"
    "       TRIM(COALESCE(p.last_name, '') || ' ' || COALESCE(p.first_name, '')) AS patient_name,\n"
    "       p.phone_number AS patient_phone, u.filename AS patient_photo_filename,\n"
    "       pr.full_name AS practitioner_name, pr.specialty AS practitioner_specialty,\n"
    "       CAST((SELECT COUNT(*) FROM consultations c\n"
    "               INDEXED BY idx_consultations_appointment_uuid\n"
    "             WHERE c.appointment_uuid = a.uuid AND +c.deleted_at IS NULL) AS INTEGER)\n"
    "         AS consultation_count,\n"
    "       CAST((SELECT COUNT(*) FROM patient_allergies al\n"
    "             WHERE al.patient_uuid = a.patient_uuid AND +al.deleted_at IS NULL\n"
    "               AND +al.severity = 'severe') AS INTEGER) AS severe_allergy_count,\n"
    "       CAST(" NV_EXPECTED_CENTIMES_ " AS REAL) / 100.0 AS expected_amount,\n"
    "       CAST(" NV_PAID_CENTIMES_ " AS REAL) / 100.0 AS amount_paid,\n"
    "       CASE WHEN a.status = 'done' AND " NV_PAID_CENTIMES_ " < " NV_EXPECTED_CENTIMES_ "\n"
    "            THEN 1 ELSE 0 END AS payment_missing\n"
    "FROM appointments a\n"
    "JOIN patients p ON p.uuid = a.patient_uuid\n"
    "LEFT JOIN uploads u ON u.uuid = p.photo_uuid\n"
    "LEFT JOIN practitioners pr ON pr.uuid = a.practitioner_uuid\n"
    "LEFT JOIN payments pay ON pay.appointment_uuid = a.uuid AND pay.deleted_at IS NULL\n"
    "WHERE a.deleted_at IS NULL\n"
    "  AND a.id IN (\n"
    "    SELECT id FROM appointments WHERE ?1 <> '' AND uuid = ?1\n"
    "    UNION ALL\n"
    "    SELECT id FROM appointments WHERE ?1 = '' AND scheduled_at >= ?7\n"
    "      AND scheduled_at < COALESCE(NULLIF(?8, ''), '~')\n"
    "    UNION ALL\n"
    "    SELECT id FROM appointments WHERE ?1 = '' AND +scheduled_at IS NULL\n"
    "      AND created_at >= ?7 AND created_at < COALESCE(NULLIF(?8, ''), '~'))\n"
    "  AND (?1 = '' OR a.uuid = ?1)\n"
    "  AND (?2 = '' OR a.uuid <> ?2)\n"
    "  AND (?3 = '' OR a.patient_uuid = ?3)\n"
    "  AND (?4 = '' OR a.practitioner_uuid = ?4)\n"
    "  AND (?5 = '' OR a.status = ?5)\n"
    "  AND (?6 = '' OR a.visit_type = ?6)\n"
    "  AND " NV_VISIT_TIME_IN_("a", "?7", "?8") "\n"
    "  AND (?9 = 0 OR a.scheduled_at IS NULL)\n"
    "  AND (?10 = 0 OR a.scheduled_at IS NOT NULL)\n"
    "  AND (?11 = 0 OR " NV_OPEN_STATUS_("a") ")\n"
    "  AND (?12 = '' OR +p.id IN (\n"
    "         " NV_SEARCHED_PATIENT_IDS_("?12", "?14", "?15") "))\n"
    "ORDER BY COALESCE(a.arrived_at, a.scheduled_at, a.created_at), a.id\n"
    "LIMIT ?13";

#undef NV_EXPECTED_CENTIMES_
#undef NV_PAID_CENTIMES_

}  // namespace norvessa::models
