/*
 * Defines how laboratory requests leave and enter a station's database. Changed rows are read in
 * pages ordered by time and local id, and a pulled record is written in one upsert that compares
 * its time with the stored one. When that upsert returns no row, the lookup by uuid gives the copy
 * that stayed. The requests refer to patients, practitioners, consultations and appointments by
 * uuid, since local row ids are not part of a pulled record.
 */
#pragma once

// The lab_requests kind's change feed and apply statement (a laboratory request for a patient).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/lab_requests.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// One full request as pulled. Voiding and soft deletion are separate states here, each with its
// own time, and both are overwritten from the record along with the rest.
struct ApplySyncedLabRequestParams {
  std::string Uuid;
  std::string RequestNumber;
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> AppointmentUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::string RequestedAt;
  std::optional<std::string> ClinicalInfo;
  std::int64_t Urgent = 0;
  std::optional<std::string> VoidReason;
  std::optional<std::string> VoidedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // Binds by position: Uuid is ?1, Urgent ?9, DeletedAt ?14 and Adopt ?15. A new field goes
    // before Adopt, and the numbers in the apply statement, including the ?15 in its WHERE, must
    // move with it.
    return Tie(Uuid, RequestNumber, ConsultationUuid, AppointmentUuid, PatientUuid,
               PractitionerUuid, RequestedAt, ClinicalInfo, Urgent, VoidReason, VoidedAt, CreatedAt,
               UpdatedAt, DeletedAt, Adopt);
  }
};

// Shared by the three statements so that their rows have the same columns in the same order. It is
// undefined again below, which keeps the name out of the files that include this one.
#define NV_SYNC_LAB_REQUEST_COLUMNS_                                                 \
  "id, uuid, request_number, consultation_uuid, appointment_uuid, patient_uuid, "    \
  "practitioner_uuid, requested_at, clinical_info, urgent, void_reason, voided_at, " \
  "created_at, updated_at, deleted_at"

// The pair comparison means a later time, or the same time with a higher id. A row edited between
// two pages gets a later place in the order if its updated_at moves forward, so it is read again
// rather than missed. A Limit left at 0 returns no rows.
inline constexpr std::string_view kListLabRequestsChangedSince =
    "-- name: ListLabRequestsChangedSince :many\n"
    "SELECT " NV_SYNC_LAB_REQUEST_COLUMNS_
    " FROM lab_requests\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// The WHERE after DO UPDATE guards only the update: a uuid that is new here is inserted whatever
// its time. Only a clash on uuid becomes an update; a clash on another unique constraint would
// fail the statement.
inline constexpr std::string_view kApplySyncedLabRequest =
    "-- name: ApplySyncedLabRequest :one\n"
    "INSERT INTO lab_requests (uuid, request_number, consultation_uuid,\n"
    "  appointment_uuid, patient_uuid, practitioner_uuid, requested_at, clinical_info,\n"
    "  urgent, void_reason, voided_at, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  request_number = excluded.request_number,\n"
    "  consultation_uuid = excluded.consultation_uuid,\n"
    "  appointment_uuid = excluded.appointment_uuid,\n"
    "  patient_uuid = excluded.patient_uuid,\n"
    "  practitioner_uuid = excluded.practitioner_uuid,\n"
    "  requested_at = excluded.requested_at, clinical_info = excluded.clinical_info,\n"
    "  urgent = excluded.urgent, void_reason = excluded.void_reason,\n"
    "  voided_at = excluded.voided_at, created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at, deleted_at = excluded.deleted_at\n"
    "WHERE lab_requests.updated_at < excluded.updated_at\n"
    "   OR (?15 = 1 AND lab_requests.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_LAB_REQUEST_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetLabRequestForSync =
    "-- name: GetLabRequestForSync :one\n"
    "SELECT " NV_SYNC_LAB_REQUEST_COLUMNS_ " FROM lab_requests WHERE uuid = ?";

#undef NV_SYNC_LAB_REQUEST_COLUMNS_

// The last row's updated_at and id make the cursor for the next page.
Result<std::vector<LabRequest>> ListLabRequestsChangedSince(Dbtx& db,
                                                            const ChangedSinceParams& params);
Result<LabRequest> GetLabRequestForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<LabRequest> ApplySyncedLabRequest(Dbtx& db, const ApplySyncedLabRequestParams& params);

}  // namespace norvessa::models
