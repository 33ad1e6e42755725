/*
 * Carries practitioner rows between copies of the table by timestamp. The feed query reads rows
 * past a cursor, and the apply statement writes one such row under its uuid if it is newer than
 * the stored copy. When the apply writes nothing, the lookup by uuid shows the row that stayed.
 * Deletions travel as ordinary rows with deleted_at set, so none of the queries filters on that
 * column.
 */
#pragma once

// The practitioners kind's change feed and apply statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/practitioners.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// The practitioner's Arabic texts, pictures and employee link are never bound: a new row
// has them NULL and an existing row keeps its own.
struct ApplySyncedPractitionerParams {
  std::string Uuid;
  std::string FullName;
  std::optional<std::string> Specialty;
  std::optional<std::string> Title;
  std::optional<std::string> OrdreNumber;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> SecondaryPhoneNumber;
  std::optional<std::string> Email;
  std::optional<std::string> Address;
  std::optional<std::string> Bio;
  std::optional<std::int64_t> YearsOfExperience;
  std::int64_t IsActive = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Bound last, as ?16, and never stored. It matters only when both copies have the same
  // updated_at: 1 lets the incoming row win, 0 keeps the stored one.
  AdoptFlag Adopt = 0;

  template <class = void>
  auto Fields() const {
    // This is the binding order: Uuid fills ?1, UpdatedAt ?14 and Adopt ?16. Moving a field here
    // without renumbering the SQL would put values in the wrong columns.
    return Tie(Uuid, FullName, Specialty, Title, OrdreNumber, PhoneNumber, SecondaryPhoneNumber,
               Email, Address, Bio, YearsOfExperience, IsActive, CreatedAt, UpdatedAt, DeletedAt,
               Adopt);
  }
};

#define NV_SYNC_PRACTITIONER_COLUMNS                                                          \
  "id, uuid, full_name, full_name_arabic, specialty, specialty_arabic, title, ordre_number, " \
  "phone_number, secondary_phone_number, email, address, bio, years_of_experience, "          \
  "image_uuid, signature_uuid, employee_uuid, is_active, created_at, updated_at, deleted_at"

// The cursor is the pair (updated_at, id), so rows sharing a timestamp are neither skipped nor
// repeated across pages. After (T, 7), a row (T, 8) is returned and (T, 7) is not.
inline constexpr std::string_view kListPractitionersChangedSince =
    "-- name: ListPractitionersChangedSince :many\n"
    "SELECT " NV_SYNC_PRACTITIONER_COLUMNS
    " FROM practitioners WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// Inserts an unknown uuid whatever Adopt says; the WHERE clause guards only the update. If the
// guard fails, nothing is written and RETURNING yields no row.
inline constexpr std::string_view kApplySyncedPractitioner =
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
    "WHERE practitioners.updated_at < excluded.updated_at\n"
    "   OR (?16 = 1 AND practitioners.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_PRACTITIONER_COLUMNS;

// The local copy a pulled record meets, soft-deleted or not.
inline constexpr std::string_view kGetPractitionerByUUIDIncludingDeleted =
    "-- name: GetPractitionerByUUIDIncludingDeleted :one\n"
    "SELECT " NV_SYNC_PRACTITIONER_COLUMNS " FROM practitioners WHERE uuid = ?";

#undef NV_SYNC_PRACTITIONER_COLUMNS

Result<std::vector<Practitioner>> ListPractitionersChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params);
// The written row; the no-rows error when the stored copy kept its place.
Result<Practitioner> ApplySyncedPractitioner(Dbtx& db, const ApplySyncedPractitionerParams& params);
// Gives the no-rows error only when the uuid was never stored or its row is gone, not when it is
// soft-deleted.
Result<Practitioner> GetPractitionerByUUIDIncludingDeleted(Dbtx& db, std::string_view uuid);

}  // namespace norvessa::models
