/*
 * Exchanges payer conventions as whole rows, in two steps: page through rows changed after a
 * cursor, then upsert each by uuid. The version with the later updated_at wins, and Adopt decides
 * when the times are equal. The written row comes back from the same statement, so a result
 * without a row means the stored version was kept.
 */
#pragma once

// The conventions kind's change feed and apply statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/conventions.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

struct ApplySyncedConventionParams {
  std::string Uuid;
  std::string Name;
  std::string PayerType;
  std::optional<std::string> PayerReference;
  std::string CoverageMode;
  // May be absent, and is written together with CoverageMode, so the mode and value stored always
  // come from the same record.
  std::optional<double> CoverageValue;
  std::int64_t IsActive = 0;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Bound as ?12 and never stored; the default 0 keeps the stored row on a tie.
  AdoptFlag Adopt = 0;

  template <class = void>
  auto Fields() const {
    // Tie order is bind order: CoverageValue is sixth and so ?6, Adopt is twelfth and so ?12.
    return Tie(Uuid, Name, PayerType, PayerReference, CoverageMode, CoverageValue, IsActive, Notes,
               CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_CONVENTION_COLUMNS                                               \
  "id, uuid, name, payer_type, payer_reference, coverage_mode, coverage_value, " \
  "is_active, notes, created_at, updated_at, deleted_at"

// No filter on is_active or deleted_at, so a convention that was switched off or deleted still
// appears in the feed.
inline constexpr std::string_view kListConventionsChangedSince =
    "-- name: ListConventionsChangedSince :many\n"
    "SELECT " NV_SYNC_CONVENTION_COLUMNS
    " FROM conventions WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

inline constexpr std::string_view kApplySyncedConvention =
    "-- name: ApplySyncedConvention :one\n"
    "INSERT INTO conventions (uuid, name, payer_type, payer_reference, coverage_mode,\n"
    "                         coverage_value, is_active, notes, created_at, updated_at,\n"
    "                         deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  name = excluded.name,\n"
    "  payer_type = excluded.payer_type,\n"
    "  payer_reference = excluded.payer_reference,\n"
    "  coverage_mode = excluded.coverage_mode,\n"
    "  coverage_value = excluded.coverage_value,\n"
    "  is_active = excluded.is_active,\n"
    "  notes = excluded.notes,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE conventions.updated_at < excluded.updated_at\n"
    "   OR (?12 = 1 AND conventions.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_CONVENTION_COLUMNS;

#undef NV_SYNC_CONVENTION_COLUMNS

Result<std::vector<Convention>> ListConventionsChangedSince(Dbtx& db,
                                                            const ChangedSinceParams& params);
// The written row; the no-rows error when the stored copy kept its place.
Result<Convention> ApplySyncedConvention(Dbtx& db, const ApplySyncedConventionParams& params);

}  // namespace norvessa::models
