#pragma once

// waitlist.sql: patients who want an appointment the clinic cannot offer yet. The entry list
// joins each entry with its patient, its preferred practitioner, the patient's photo and the
// live appointment it became; the counts of the board come from one aggregate. Every
// statement sees only live entries (`deleted_at` NULL).
//
// Days waiting are the database clock's present moment minus `created_at`, in days with the
// fraction dropped toward zero, so they do not depend on the station's own clock.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"
#include "core/database/models/patients.h"

namespace norvessa::models {

struct Waitlist {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::optional<std::string> PractitionerUuid;
  std::string Priority;
  std::string Status;
  std::string VisitType;
  std::optional<std::string> Reason;
  std::optional<std::string> PreferredFrom;
  std::optional<std::string> PreferredTo;
  std::string PreferredPeriod;
  std::optional<std::string> LastContactedAt;
  std::int64_t ContactAttempts = 0;
  std::optional<std::string> AppointmentUuid;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 18> kColumns{"id",
                                                             "uuid",
                                                             "patient_uuid",
                                                             "practitioner_uuid",
                                                             "priority",
                                                             "status",
                                                             "visit_type",
                                                             "reason",
                                                             "preferred_from",
                                                             "preferred_to",
                                                             "preferred_period",
                                                             "last_contacted_at",
                                                             "contact_attempts",
                                                             "appointment_uuid",
                                                             "notes",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, PractitionerUuid, Priority, Status, VisitType, Reason,
               PreferredFrom, PreferredTo, PreferredPeriod, LastContactedAt, ContactAttempts,
               AppointmentUuid, Notes, CreatedAt, UpdatedAt, DeletedAt);
  }
};

#define NV_WAITLIST_COLUMNS_                                                              \
  "id, uuid, patient_uuid, practitioner_uuid, priority, status, visit_type, reason, "     \
  "preferred_from, preferred_to, preferred_period, last_contacted_at, contact_attempts, " \
  "appointment_uuid, notes, created_at, updated_at, deleted_at"

#define NV_WAITLIST_NOW_ "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"

// Open entries: the ones still to be worked.
#define NV_WAITLIST_OPEN_(alias) alias ".status IN ('waiting', 'contacted')"

// ---- ListWaitlistEntries: the list, the board and one entry by its uuid ----

struct ListWaitlistEntriesRow {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string PatientUuid;
  std::optional<std::string> PractitionerUuid;
  std::string Priority;
  std::string Status;
  std::string VisitType;
  std::optional<std::string> Reason;
  std::optional<std::string> PreferredFrom;
  std::optional<std::string> PreferredTo;
  std::string PreferredPeriod;
  std::optional<std::string> LastContactedAt;
  std::int64_t ContactAttempts = 0;
  std::optional<std::string> AppointmentUuid;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string PatientName;
  std::optional<std::string> PatientPhone;
  std::optional<std::string> PatientPhotoFilename;
  std::optional<std::string> PractitionerName;
  std::optional<std::string> PractitionerSpecialty;
  std::int64_t DaysWaiting = 0;
  std::optional<std::string> AppointmentScheduledAt;

  static constexpr std::array<std::string_view, 24> kColumns{"id",
                                                             "uuid",
                                                             "patient_uuid",
                                                             "practitioner_uuid",
                                                             "priority",
                                                             "status",
                                                             "visit_type",
                                                             "reason",
                                                             "preferred_from",
                                                             "preferred_to",
                                                             "preferred_period",
                                                             "last_contacted_at",
                                                             "contact_attempts",
                                                             "appointment_uuid",
                                                             "notes",
                                                             "created_at",
                                                             "updated_at",
                                                             "patient_name",
                                                             "patient_phone",
                                                             "patient_photo_filename",
                                                             "practitioner_name",
                                                             "practitioner_specialty",
                                                             "days_waiting",
                                                             "appointment_scheduled_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, PatientUuid, PractitionerUuid, Priority, Status, VisitType, Reason,
               PreferredFrom, PreferredTo, PreferredPeriod, LastContactedAt, ContactAttempts,
               AppointmentUuid, Notes, CreatedAt, UpdatedAt, PatientName, PatientPhone,
               PatientPhotoFilename, PractitionerName, PractitionerSpecialty, DaysWaiting,
               AppointmentScheduledAt);
  }
};

struct ListWaitlistEntriesParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::string Status;
  std::string Priority;
  std::string VisitType;
  std::int64_t OpenOnly = 0;
  std::string Search;
  std::int64_t Limit = 0;
  std::string SearchMatch;  // PatientListSearchOf(Search)
  std::int64_t SearchPhones = 0;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, PractitionerUuid, Status, Priority, VisitType, OpenOnly, Search,
               Limit, SearchMatch, SearchPhones);
  }
};

// One entry by its uuid reads its row through the uuid index; without a uuid every live entry
// is a candidate. The order ends with the id, so entries equal on status, priority and age
// still come in one order from one call to the next.
inline constexpr std::string_view kListWaitlistEntries =
    "-- name: ListWaitlistEntries :many\n"
    "SELECT w.id, w.uuid, w.patient_uuid, w.practitioner_uuid, w.priority, w.status,\n"
    "       w.visit_type, w.reason, w.preferred_from, w.preferred_to, w.preferred_period,\n"
    "       w.last_contacted_at, w.contact_attempts, w.appointment_uuid, w.notes,\n"
    "       w.created_at, w.updated_at,\n"
    "       TRIM(COALESCE(p.last_name, '') || ' ' || COALESCE(p.first_name, '')) AS patient_name,\n"
    "       p.phone_number AS patient_phone, u.filename AS patient_photo_filename,\n"
    "       pr.full_name AS practitioner_name, pr.specialty AS practitioner_specialty,\n"
    "       CAST(julianday('now') - julianday(w.created_at) AS INTEGER) AS days_waiting,\n"
    "       a.scheduled_at AS appointment_scheduled_at\n"
    "FROM waitlist w\n"
    "JOIN patients p ON p.uuid = w.patient_uuid\n"
    "LEFT JOIN uploads u ON u.uuid = p.photo_uuid\n"
    "LEFT JOIN practitioners pr ON pr.uuid = w.practitioner_uuid\n"
    "LEFT JOIN appointments a ON a.uuid = w.appointment_uuid AND a.deleted_at IS NULL\n"
    "WHERE w.deleted_at IS NULL\n"
    "  AND w.id IN (SELECT id FROM waitlist WHERE ?1 <> '' AND uuid = ?1\n"
    "               UNION ALL SELECT id FROM waitlist WHERE ?1 = '')\n"
    "  AND (?2 = '' OR w.patient_uuid = ?2)\n"
    "  AND (?3 = '' OR w.practitioner_uuid = ?3)\n"
    "  AND (?4 = '' OR w.status = ?4)\n"
    "  AND (?5 = '' OR w.priority = ?5)\n"
    "  AND (?6 = '' OR w.visit_type = ?6)\n"
    "  AND (?7 = 0 OR " NV_WAITLIST_OPEN_("w") ")\n"
    "  AND (?8 = '' OR +p.id IN (\n"
    "         " NV_SEARCHED_PATIENT_IDS_("?8", "?10", "?11") ")\n"
    "       OR w.reason LIKE '%' || ?8 || '%')\n"
    "ORDER BY CASE w.status WHEN 'waiting' THEN 0 WHEN 'contacted' THEN 1\n"
    "                       WHEN 'scheduled' THEN 2 ELSE 3 END,\n"
    "         CASE w.priority WHEN 'urgent' THEN 0 WHEN 'soon' THEN 1 ELSE 2 END,\n"
    "         w.created_at, w.id\n"
    "LIMIT ?9";

// ---- GetWaitlistStats: the board's counts over every live entry ----

struct GetWaitlistStatsRow {
  std::int64_t Total = 0;
  std::int64_t Waiting = 0;
  std::int64_t Contacted = 0;
  std::int64_t Scheduled = 0;
  std::int64_t Cancelled = 0;
  std::int64_t UrgentOpen = 0;
  std::int64_t LongestWaitDays = 0;

  static constexpr std::array<std::string_view, 7> kColumns{
      "total",     "waiting",     "contacted",        "scheduled",
      "cancelled", "urgent_open", "longest_wait_days"};
  template <class = void>
  auto Fields() {
    return Tie(Total, Waiting, Contacted, Scheduled, Cancelled, UrgentOpen, LongestWaitDays);
  }
};

#define NV_WAITLIST_COUNT_(condition, column) \
  "CAST(COALESCE(SUM(CASE WHEN " condition " THEN 1 ELSE 0 END), 0) AS INTEGER) AS " column

// Closed entries count as 0 days, so the largest is 0 when none is open; the fraction is
// dropped after taking the largest.
inline constexpr std::string_view kGetWaitlistStats =
    "-- name: GetWaitlistStats :one\n"
    "SELECT CAST(COUNT(*) AS INTEGER) AS total,\n"
    "       " NV_WAITLIST_COUNT_("status = 'waiting'", "waiting") ",\n"
    "       " NV_WAITLIST_COUNT_("status = 'contacted'", "contacted") ",\n"
    "       " NV_WAITLIST_COUNT_("status = 'scheduled'", "scheduled") ",\n"
    "       " NV_WAITLIST_COUNT_("status = 'cancelled'", "cancelled") ",\n"
    "       " NV_WAITLIST_COUNT_("priority = 'urgent' AND " NV_WAITLIST_OPEN_("waitlist"),
                                 "urgent_open") ",\n"
    "       CAST(COALESCE(MAX(CASE WHEN " NV_WAITLIST_OPEN_("waitlist") "\n"
    "                              THEN julianday('now') - julianday(created_at) ELSE 0 END),\n"
    "                     0) AS INTEGER) AS longest_wait_days\n"
    "FROM waitlist WHERE deleted_at IS NULL";

#undef NV_WAITLIST_COUNT_

// ---- writes ----

struct UpsertWaitlistEntryParams {
  std::string Uuid;
  std::string PatientUuid;
  std::optional<std::string> PractitionerUuid;
  std::string Priority;
  std::string Status;
  std::string VisitType;
  std::optional<std::string> Reason;
  std::optional<std::string> PreferredFrom;
  std::optional<std::string> PreferredTo;
  std::string PreferredPeriod;
  std::optional<std::string> Notes;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, PatientUuid, PractitionerUuid, Priority, Status, VisitType, Reason,
               PreferredFrom, PreferredTo, PreferredPeriod, Notes);
  }
};

// An existing uuid keeps its status, contact data, link, creation and deletion.
inline constexpr std::string_view kUpsertWaitlistEntry =
    "-- name: UpsertWaitlistEntry :one\n"
    "INSERT INTO waitlist (uuid, patient_uuid, practitioner_uuid, priority, status, visit_type,\n"
    "                      reason, preferred_from, preferred_to, preferred_period, notes)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
    "ON CONFLICT(uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid, practitioner_uuid = excluded.practitioner_uuid,\n"
    "  priority = excluded.priority, visit_type = excluded.visit_type,\n"
    "  reason = excluded.reason, preferred_from = excluded.preferred_from,\n"
    "  preferred_to = excluded.preferred_to, preferred_period = excluded.preferred_period,\n"
    "  notes = excluded.notes, updated_at = " NV_WAITLIST_NOW_
    "\n"
    "RETURNING " NV_WAITLIST_COLUMNS_;

struct SetWaitlistStatusParams {
  std::string Status;
  std::optional<std::string> Notes;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(Status, Notes, Uuid);
  }
};

// Every move to "contacted" counts one more attempt, also from "contacted". Given notes, even
// an empty text, replace the stored ones.
inline constexpr std::string_view kSetWaitlistStatus =
    "-- name: SetWaitlistStatus :one\n"
    "UPDATE waitlist SET status = ?1,\n"
    "  last_contacted_at = CASE WHEN ?1 = 'contacted' THEN " NV_WAITLIST_NOW_
    " ELSE last_contacted_at END,\n"
    "  contact_attempts = CASE WHEN ?1 = 'contacted' THEN contact_attempts + 1\n"
    "                          ELSE contact_attempts END,\n"
    "  notes = CASE WHEN ?2 IS NULL THEN notes ELSE ?2 END,\n"
    "  updated_at = " NV_WAITLIST_NOW_
    "\n"
    "WHERE uuid = ?3 AND deleted_at IS NULL\n"
    "RETURNING " NV_WAITLIST_COLUMNS_;

struct LinkWaitlistAppointmentParams {
  std::optional<std::string> AppointmentUuid;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(AppointmentUuid, Uuid);
  }
};

inline constexpr std::string_view kLinkWaitlistAppointment =
    "-- name: LinkWaitlistAppointment :one\n"
    "UPDATE waitlist SET appointment_uuid = ?1, status = 'scheduled',\n"
    "  updated_at = " NV_WAITLIST_NOW_
    "\n"
    "WHERE uuid = ?2 AND deleted_at IS NULL\n"
    "RETURNING " NV_WAITLIST_COLUMNS_;

inline constexpr std::string_view kSoftDeleteWaitlistEntry =
    "-- name: SoftDeleteWaitlistEntry :one\n"
    "UPDATE waitlist SET deleted_at = " NV_WAITLIST_NOW_ ", updated_at = " NV_WAITLIST_NOW_
    "\n"
    "WHERE uuid = ? AND deleted_at IS NULL\n"
    "RETURNING " NV_WAITLIST_COLUMNS_;

#undef NV_WAITLIST_OPEN_

}  // namespace norvessa::models
