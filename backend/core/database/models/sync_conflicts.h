#pragma once

// sync_conflicts: the log of every clash between a station's copy of a record and the
// cloud's, written by the sync round (one row per copy that lost) and closed by a review.
// The statements are functions over the caller's Dbtx, beside Queries.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"

namespace norvessa::models {

struct SyncConflict {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string EntityType;
  std::string EntityUuid;
  std::string DiscardedData;
  std::optional<std::string> KeptData;
  std::string KeptSource;
  std::string CreatedAt;
  std::optional<std::string> ResolvedAt;
  std::optional<std::string> ResolvedBy;
  std::optional<std::string> Resolution;

  static constexpr std::array<std::string_view, 11> kColumns{
      "id",          "uuid",       "entity_type", "entity_uuid", "discarded_data", "kept_data",
      "kept_source", "created_at", "resolved_at", "resolved_by", "resolution"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, EntityType, EntityUuid, DiscardedData, KeptData, KeptSource, CreatedAt,
               ResolvedAt, ResolvedBy, Resolution);
  }
};

struct CreateSyncConflictParams {
  std::string Uuid;
  std::string EntityType;
  std::string EntityUuid;
  std::string DiscardedData;
  std::optional<std::string> KeptData;
  std::string KeptSource;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, EntityType, EntityUuid, DiscardedData, KeptData, KeptSource);
  }
};

// An open conflict of one record that already holds this losing copy.
struct OpenSyncConflictExistsParams {
  std::string EntityType;
  std::string EntityUuid;
  std::string KeptSource;
  std::string DiscardedData;
  template <class = void>
  auto Fields() const {
    return Tie(EntityType, EntityUuid, KeptSource, DiscardedData);
  }
};

// One open conflict of a review list, with its record's patient name joined in.
struct ListAllUnresolvedPatientConflictsRow {
  std::string ConflictUuid;
  std::string EntityType;
  std::string EntityUuid;
  std::string KeptSource;
  std::optional<std::string> KeptData;
  std::string DiscardedData;
  std::string CreatedAt;
  std::optional<std::string> DisplayName;

  static constexpr std::array<std::string_view, 8> kColumns{
      "conflict_uuid",  "entity_type", "entity_uuid", "kept_source",
      "kept_data",      "discarded_data", "created_at", "display_name"};
  template <class = void>
  auto Fields() {
    return Tie(ConflictUuid, EntityType, EntityUuid, KeptSource, KeptData, DiscardedData, CreatedAt,
               DisplayName);
  }
};

// The same with the record's date (a consultation's date, an appointment's time, a
// payment's number); only an appointment's may be NULL.
struct ListAllUnresolvedDatedConflictsRow {
  std::string ConflictUuid;
  std::string EntityType;
  std::string EntityUuid;
  std::string KeptSource;
  std::optional<std::string> KeptData;
  std::string DiscardedData;
  std::string CreatedAt;
  std::optional<std::string> DisplayName;
  std::optional<std::string> DisplayDate;

  static constexpr std::array<std::string_view, 9> kColumns{
      "conflict_uuid",  "entity_type", "entity_uuid",  "kept_source", "kept_data",
      "discarded_data", "created_at",  "display_name", "display_date"};
  template <class = void>
  auto Fields() {
    return Tie(ConflictUuid, EntityType, EntityUuid, KeptSource, KeptData, DiscardedData, CreatedAt,
               DisplayName, DisplayDate);
  }
};
using ListAllUnresolvedConsultationConflictsRow = ListAllUnresolvedDatedConflictsRow;
using ListAllUnresolvedAppointmentConflictsRow = ListAllUnresolvedDatedConflictsRow;
using ListAllUnresolvedPaymentConflictsRow = ListAllUnresolvedDatedConflictsRow;

struct MarkSyncConflictResolvedParams {
  std::optional<std::string> ResolvedBy;
  std::optional<std::string> Resolution;
  std::string Uuid;
  template <class = void>
  auto Fields() const {
    return Tie(ResolvedBy, Resolution, Uuid);
  }
};

struct ListUnresolvedSyncConflictsParams {
  std::string EntityType;
  std::string EntityUuid;
  template <class = void>
  auto Fields() const {
    return Tie(EntityType, EntityUuid);
  }
};

#define NV_SYNC_CONFLICT_COLUMNS                                                             \
  "id, uuid, entity_type, entity_uuid, discarded_data, kept_data, kept_source, created_at, " \
  "resolved_at, resolved_by, resolution"
#define NV_SYNC_CONFLICT_COLUMNS_OF(t)                                                      \
  t ".id, " t ".uuid, " t ".entity_type, " t ".entity_uuid, " t ".discarded_data, " t      \
  ".kept_data, " t ".kept_source, " t ".created_at, " t ".resolved_at, " t ".resolved_by, " t \
  ".resolution"

inline constexpr std::string_view kCreateSyncConflict = R"sql(-- name: CreateSyncConflict :one
INSERT INTO sync_conflicts (uuid, entity_type, entity_uuid, discarded_data, kept_data, kept_source)
VALUES (?, ?, ?, ?, ?, ?)
RETURNING )sql" NV_SYNC_CONFLICT_COLUMNS;

inline constexpr std::string_view kOpenSyncConflictExists =
    R"sql(-- name: OpenSyncConflictExists :one
SELECT EXISTS(SELECT 1 FROM sync_conflicts
WHERE entity_type = ? AND entity_uuid = ? AND kept_source = ? AND discarded_data = ?
  AND resolved_at IS NULL))sql";

inline constexpr std::string_view kGetSyncConflictByUuid = R"sql(-- name: GetSyncConflictByUuid :one
SELECT )sql" NV_SYNC_CONFLICT_COLUMNS R"sql( FROM sync_conflicts WHERE uuid = ?)sql";

inline constexpr std::string_view kListUnresolvedSyncConflicts =
    R"sql(-- name: ListUnresolvedSyncConflicts :many
SELECT )sql" NV_SYNC_CONFLICT_COLUMNS R"sql( FROM sync_conflicts
WHERE entity_type = ? AND entity_uuid = ? AND resolved_at IS NULL
ORDER BY created_at, id)sql";

inline constexpr std::string_view kListUnresolvedConsultationConflictsForPatient =
    R"sql(-- name: ListUnresolvedConsultationConflictsForPatient :many
SELECT )sql" NV_SYNC_CONFLICT_COLUMNS_OF("sc") R"sql(
FROM sync_conflicts sc JOIN consultations c ON c.uuid = sc.entity_uuid
WHERE sc.entity_type = 'consultations' AND c.patient_uuid = ? AND sc.resolved_at IS NULL
ORDER BY sc.created_at, sc.id)sql";

inline constexpr std::string_view kListUnresolvedPaymentTransactionConflictsForPayment =
    R"sql(-- name: ListUnresolvedPaymentTransactionConflictsForPayment :many
SELECT )sql" NV_SYNC_CONFLICT_COLUMNS_OF("sc") R"sql(
FROM sync_conflicts sc JOIN payment_transactions t ON t.uuid = sc.entity_uuid
WHERE sc.entity_type = 'payment_transactions' AND t.payment_uuid = ? AND sc.resolved_at IS NULL
ORDER BY sc.created_at, sc.id)sql";

// The review lists: inner joins that do not look at deleted_at, so a conflict whose record
// (or its patient) is not on this station is left out and a soft-deleted record is listed.
#define NV_REVIEW_CONFLICT_COLUMNS_                                                  \
  "sc.uuid AS conflict_uuid, sc.entity_type, sc.entity_uuid, sc.kept_source, "       \
  "sc.kept_data, sc.discarded_data, sc.created_at, p.full_name AS display_name"

inline constexpr std::string_view kListAllUnresolvedPatientConflicts =
    R"sql(-- name: ListAllUnresolvedPatientConflicts :many
SELECT )sql" NV_REVIEW_CONFLICT_COLUMNS_ R"sql(
FROM sync_conflicts sc JOIN patients p ON p.uuid = sc.entity_uuid
WHERE sc.entity_type = 'patients' AND sc.resolved_at IS NULL
ORDER BY sc.created_at, sc.id)sql";

inline constexpr std::string_view kListAllUnresolvedConsultationConflicts =
    R"sql(-- name: ListAllUnresolvedConsultationConflicts :many
SELECT )sql" NV_REVIEW_CONFLICT_COLUMNS_ R"sql(, c.consultation_date AS display_date
FROM sync_conflicts sc JOIN consultations c ON c.uuid = sc.entity_uuid
JOIN patients p ON p.uuid = c.patient_uuid
WHERE sc.entity_type = 'consultations' AND sc.resolved_at IS NULL
ORDER BY sc.created_at, sc.id)sql";

inline constexpr std::string_view kListAllUnresolvedAppointmentConflicts =
    R"sql(-- name: ListAllUnresolvedAppointmentConflicts :many
SELECT )sql" NV_REVIEW_CONFLICT_COLUMNS_ R"sql(, a.scheduled_at AS display_date
FROM sync_conflicts sc JOIN appointments a ON a.uuid = sc.entity_uuid
JOIN patients p ON p.uuid = a.patient_uuid
WHERE sc.entity_type = 'appointments' AND sc.resolved_at IS NULL
ORDER BY sc.created_at, sc.id)sql";

// A payment's own conflicts and those of its transactions, in one order of times.
inline constexpr std::string_view kListAllUnresolvedPaymentConflicts =
    R"sql(-- name: ListAllUnresolvedPaymentConflicts :many
SELECT conflict_uuid, entity_type, entity_uuid, kept_source, kept_data, discarded_data,
       created_at, display_name, display_date FROM (
SELECT )sql" NV_REVIEW_CONFLICT_COLUMNS_ R"sql(, pay.payment_number AS display_date, sc.id AS id
FROM sync_conflicts sc JOIN payments pay ON pay.uuid = sc.entity_uuid
JOIN patients p ON p.uuid = pay.patient_uuid
WHERE sc.entity_type = 'payments' AND sc.resolved_at IS NULL
UNION ALL
SELECT )sql" NV_REVIEW_CONFLICT_COLUMNS_ R"sql(, pay.payment_number AS display_date, sc.id AS id
FROM sync_conflicts sc JOIN payment_transactions t ON t.uuid = sc.entity_uuid
JOIN payments pay ON pay.uuid = t.payment_uuid
JOIN patients p ON p.uuid = pay.patient_uuid
WHERE sc.entity_type = 'payment_transactions' AND sc.resolved_at IS NULL
) ORDER BY created_at, id)sql";

#undef NV_REVIEW_CONFLICT_COLUMNS_

// Closes a conflict whether or not it was open; the resolution checks that first.
inline constexpr std::string_view kMarkSyncConflictResolved =
    R"sql(-- name: MarkSyncConflictResolved :exec
UPDATE sync_conflicts SET resolved_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    resolved_by = ?, resolution = ?
WHERE uuid = ?)sql";

// A patient's open conflicts and those of its consultations, soft-deleted ones included.
inline constexpr std::string_view kCountUnresolvedConflictsForPatient =
    R"sql(-- name: CountUnresolvedConflictsForPatient :one
SELECT COUNT(*) FROM sync_conflicts
WHERE resolved_at IS NULL AND (
    (entity_type = 'patients' AND entity_uuid = ?1) OR
    (entity_type = 'consultations' AND entity_uuid IN
        (SELECT uuid FROM consultations WHERE patient_uuid = ?1))))sql";

inline constexpr std::string_view kCountUnresolvedConflictsForPayment =
    R"sql(-- name: CountUnresolvedConflictsForPayment :one
SELECT COUNT(*) FROM sync_conflicts
WHERE resolved_at IS NULL AND (
    (entity_type = 'payments' AND entity_uuid = ?1) OR
    (entity_type = 'payment_transactions' AND entity_uuid IN
        (SELECT uuid FROM payment_transactions WHERE payment_uuid = ?1))))sql";

inline constexpr std::string_view kGetConsultationPatientUuid =
    R"sql(-- name: GetConsultationPatientUuid :one
SELECT patient_uuid FROM consultations WHERE uuid = ?)sql";

inline constexpr std::string_view kGetPaymentUuidForTransaction =
    R"sql(-- name: GetPaymentUuidForTransaction :one
SELECT payment_uuid FROM payment_transactions WHERE uuid = ?)sql";

#undef NV_SYNC_CONFLICT_COLUMNS_OF
#undef NV_SYNC_CONFLICT_COLUMNS

// The inserted row, every column; a duplicate uuid fails on the unique constraint.
Result<SyncConflict> CreateSyncConflict(Dbtx& db, const CreateSyncConflictParams& params);
Result<bool> OpenSyncConflictExists(Dbtx& db, const OpenSyncConflictExistsParams& params);
// The no-rows error when no conflict has that uuid.
Result<SyncConflict> GetSyncConflictByUuid(Dbtx& db, std::string_view uuid);
// Open conflicts, oldest first.
Result<std::vector<SyncConflict>> ListUnresolvedSyncConflicts(
    Dbtx& db, const ListUnresolvedSyncConflictsParams& params);
Result<std::vector<SyncConflict>> ListUnresolvedConsultationConflictsForPatient(
    Dbtx& db, std::string_view patient_uuid);
Result<std::vector<SyncConflict>> ListUnresolvedPaymentTransactionConflictsForPayment(
    Dbtx& db, std::string_view payment_uuid);
Result<std::vector<ListAllUnresolvedPatientConflictsRow>> ListAllUnresolvedPatientConflicts(
    Dbtx& db);
Result<std::vector<ListAllUnresolvedConsultationConflictsRow>>
ListAllUnresolvedConsultationConflicts(Dbtx& db);
Result<std::vector<ListAllUnresolvedAppointmentConflictsRow>>
ListAllUnresolvedAppointmentConflicts(Dbtx& db);
Result<std::vector<ListAllUnresolvedPaymentConflictsRow>> ListAllUnresolvedPaymentConflicts(
    Dbtx& db);
Status MarkSyncConflictResolved(Dbtx& db, const MarkSyncConflictResolvedParams& params);
Result<std::int64_t> CountUnresolvedConflictsForPatient(Dbtx& db, std::string_view patient_uuid);
Result<std::int64_t> CountUnresolvedConflictsForPayment(Dbtx& db, std::string_view payment_uuid);
// Soft-deleted rows included; the no-rows error when there is none.
Result<std::string> GetConsultationPatientUuid(Dbtx& db, std::string_view consultation_uuid);
Result<std::string> GetPaymentUuidForTransaction(Dbtx& db, std::string_view transaction_uuid);

}  // namespace norvessa::models
