/*
 * Holds the SQL and parameters that read and write enrolments for sync, with the uuid as the
 * identity of a record. The feed statement pages through changed rows in (updated_at, id) order,
 * the lookup fetches the stored copy of one uuid, and the apply statement inserts a record or
 * replaces that copy if the incoming one wins on updated_at. They share one column list, so each
 * gives back the same row shape.
 */
#pragma once

// The patient_convention_enrollments kind's change feed and apply statement (a patient's enrolment
// in a payer convention).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/patient_records.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// The first nine fields are the column values ?1 to ?9 of the apply statement. There is no id
// field: a new row gets its id from the local table, and a replaced row keeps the one it had.
struct ApplySyncedPatientConventionEnrollmentParams {
  std::string Uuid;
  std::string PatientUuid;
  std::string ConventionUuid;
  std::optional<std::string> MemberNumber;
  std::optional<std::string> EnrolledAt;
  std::int64_t IsActive = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Settles ties only. At 1 an incoming row with the same updated_at replaces the stored one; at 0
  // the stored one stays.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // The order follows ?1 to ?10 in the apply statement, so a new column has to be added at the
    // same position in both, with Adopt last.
    return Tie(Uuid, PatientUuid, ConventionUuid, MemberNumber, EnrolledAt, IsActive, CreatedAt,
               UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_PATIENT_CONVENTION_ENROLLMENT_COLUMNS_                               \
  "id, uuid, patient_uuid, convention_uuid, member_number, enrolled_at, is_active, " \
  "created_at, updated_at, deleted_at"

// The id breaks ties between rows of equal updated_at, so a page may end in the middle of such a
// group. After the cursor (T, 7), the row (T, 8) comes next, (T, 7) is not repeated, and a later
// time with id 3 still follows.
inline constexpr std::string_view kListPatientConventionEnrollmentsChangedSince =
    "-- name: ListPatientConventionEnrollmentsChangedSince :many\n"
    "SELECT " NV_SYNC_PATIENT_CONVENTION_ENROLLMENT_COLUMNS_
    " FROM patient_convention_enrollments\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// With a stored updated_at of 10, an incoming 11 replaces the row, 9 does not, and 10 does so only
// when ?10 is 1.
inline constexpr std::string_view kApplySyncedPatientConventionEnrollment =
    "-- name: ApplySyncedPatientConventionEnrollment :one\n"
    "INSERT INTO patient_convention_enrollments (uuid, patient_uuid, convention_uuid,\n"
    "  member_number, enrolled_at, is_active, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  patient_uuid = excluded.patient_uuid,\n"
    "  convention_uuid = excluded.convention_uuid,\n"
    "  member_number = excluded.member_number, enrolled_at = excluded.enrolled_at,\n"
    "  is_active = excluded.is_active, created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at, deleted_at = excluded.deleted_at\n"
    "WHERE patient_convention_enrollments.updated_at < excluded.updated_at\n"
    "   OR (?10 = 1 AND patient_convention_enrollments.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_PATIENT_CONVENTION_ENROLLMENT_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetPatientConventionEnrollmentForSync =
    "-- name: GetPatientConventionEnrollmentForSync :one\n"
    "SELECT " NV_SYNC_PATIENT_CONVENTION_ENROLLMENT_COLUMNS_
    " FROM patient_convention_enrollments WHERE uuid = ?";

#undef NV_SYNC_PATIENT_CONVENTION_ENROLLMENT_COLUMNS_

Result<std::vector<PatientConventionEnrollment>> ListPatientConventionEnrollmentsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<PatientConventionEnrollment> GetPatientConventionEnrollmentForSync(Dbtx& db,
                                                                          std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<PatientConventionEnrollment> ApplySyncedPatientConventionEnrollment(
    Dbtx& db, const ApplySyncedPatientConventionEnrollmentParams& params);

}  // namespace norvessa::models
