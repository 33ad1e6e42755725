/*
 * Holds the SQL and parameter types for syncing waiting list rows. Changed rows are read through a
 * feed paged by (updated_at, id), while a pulled record is written by one upsert that compares
 * times and writes in the same step. When that upsert returns no row, the lookup by uuid can fetch
 * the stored copy that won.
 */
#pragma once

// The waiting list kind's change feed and apply statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"
#include "core/database/models/waitlist.h"

namespace norvessa::models {

struct ApplySyncedWaitlistEntryParams {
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
  // Settles equal times only. With both copies at 10:05, 0 keeps the stored row and 1 replaces it;
  // a stored row at 10:06 stays either way. The SQL tests for exactly 1.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // This order is the placeholder numbering: Uuid is ?1, UpdatedAt ?16, DeletedAt ?17 and Adopt
    // ?18. Moving or inserting a field without renumbering the SQL would bind values to the wrong
    // columns.
    return Tie(Uuid, PatientUuid, PractitionerUuid, Priority, Status, VisitType, Reason,
               PreferredFrom, PreferredTo, PreferredPeriod, LastContactedAt, ContactAttempts,
               AppointmentUuid, Notes, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_WAITLIST_COLUMNS_                                                         \
  "id, uuid, patient_uuid, practitioner_uuid, priority, status, visit_type, reason, "     \
  "preferred_from, preferred_to, preferred_period, last_contacted_at, contact_attempts, " \
  "appointment_uuid, notes, created_at, updated_at, deleted_at"

// The id breaks ties between rows of one updated_at, so a page may end in the middle of them.
// After the cursor (10:00, 7), row 7 is skipped, row 8 at 10:00 comes next, then row 2 at 10:01.
// Soft-deleted rows are not filtered out, so deletions reach the feed too.
inline constexpr std::string_view kListWaitlistChangedSince =
    "-- name: ListWaitlistChangedSince :many\n"
    "SELECT " NV_SYNC_WAITLIST_COLUMNS_
    " FROM waitlist\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// The insert leaves id out, so a new row gets a local one and a replaced row keeps its own; uuid
// is what identifies the record. The closing WHERE guards only the update: an unknown uuid is
// inserted whatever its time or Adopt. Times are bound as text, so their comparison needs one
// sortable format.
inline constexpr std::string_view kApplySyncedWaitlistEntry =
    "-- name: ApplySyncedWaitlistEntry :one\n"
    "INSERT INTO waitlist (\n"
    "  uuid, patient_uuid, practitioner_uuid, priority, status, visit_type, reason,\n"
    "  preferred_from, preferred_to, preferred_period, last_contacted_at,\n"
    "  contact_attempts, appointment_uuid, notes, created_at, updated_at, deleted_at\n"
    ")\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid,\n"
    "  practitioner_uuid = excluded.practitioner_uuid,\n"
    "  priority = excluded.priority,\n"
    "  status = excluded.status,\n"
    "  visit_type = excluded.visit_type,\n"
    "  reason = excluded.reason,\n"
    "  preferred_from = excluded.preferred_from,\n"
    "  preferred_to = excluded.preferred_to,\n"
    "  preferred_period = excluded.preferred_period,\n"
    "  last_contacted_at = excluded.last_contacted_at,\n"
    "  contact_attempts = excluded.contact_attempts,\n"
    "  appointment_uuid = excluded.appointment_uuid,\n"
    "  notes = excluded.notes,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE waitlist.updated_at < excluded.updated_at\n"
    "   OR (?18 = 1 AND waitlist.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_WAITLIST_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetWaitlistEntryForSync =
    "-- name: GetWaitlistEntryForSync :one\n"
    "SELECT " NV_SYNC_WAITLIST_COLUMNS_ " FROM waitlist WHERE uuid = ?";

#undef NV_SYNC_WAITLIST_COLUMNS_

Result<std::vector<Waitlist>> ListWaitlistChangedSince(Dbtx& db, const ChangedSinceParams& params);
Result<Waitlist> GetWaitlistEntryForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<Waitlist> ApplySyncedWaitlistEntry(Dbtx& db, const ApplySyncedWaitlistEntryParams& params);

}  // namespace norvessa::models
