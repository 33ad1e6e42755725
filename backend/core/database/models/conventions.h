/*
 * Pairs the SQL text for payer conventions with the records that carry its values in and out.
 * Convention is the row that every statement here selects or returns, and UpsertConventionParams
 * is the input of the one that writes terms. Nothing ties a member to a column by name in SQL: the
 * select list, kColumns and Fields() have to keep one order, and so do the numbered parameters and
 * the upsert's Fields(). Deletion is a timestamp on the row, which each read has to filter out for
 * itself.
 */
#pragma once

// conventions.sql: the payer-convention row record and its reads.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

// A full conventions row. The optional members are the columns that may hold NULL; a plain member
// has no way to show one.
struct Convention {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string Name;
  std::string PayerType;
  std::optional<std::string> PayerReference;
  std::string CoverageMode;
  std::optional<double> CoverageValue;
  // A flag kept as an integer, where the queries look for 1. It is separate from DeletedAt: a row
  // can be inactive yet live, or deleted with the flag still at 1.
  std::int64_t IsActive = 0;
  std::optional<std::string> Notes;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  // Twelve names in the order of the select lists, matching Fields() one for one. A new column
  // goes into the same position in both and in every statement that returns a Convention.
  static constexpr std::array<std::string_view, 12> kColumns{"id",
                                                             "uuid",
                                                             "name",
                                                             "payer_type",
                                                             "payer_reference",
                                                             "coverage_mode",
                                                             "coverage_value",
                                                             "is_active",
                                                             "notes",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  // Being a template, the body is instantiated only where it is used. It is not const, unlike the
  // one in the parameter record, so the members reach Tie as writable.
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, Name, PayerType, PayerReference, CoverageMode, CoverageValue, IsActive,
               Notes, CreatedAt, UpdatedAt, DeletedAt);
  }
};

// Inactive conventions are found too; only the deletion hides a row.
inline constexpr std::string_view kGetConventionByUUID = R"sql(-- name: GetConventionByUUID :one
SELECT id, uuid, name, payer_type, payer_reference, coverage_mode, coverage_value, is_active,
       notes, created_at, updated_at, deleted_at
FROM conventions WHERE uuid = ? AND deleted_at IS NULL LIMIT 1)sql";

// A bill keeps the terms of the convention it was made with, even once that convention is
// retired: its later rebuilds read the row whatever its deletion.
inline constexpr std::string_view kGetConventionByUUIDIncludingDeleted =
    R"sql(-- name: GetConventionByUUIDIncludingDeleted :one
SELECT id, uuid, name, payer_type, payer_reference, coverage_mode, coverage_value, is_active,
       notes, created_at, updated_at, deleted_at
FROM conventions WHERE uuid = ? LIMIT 1)sql";

// The oldest active, live convention of a payer type.
inline constexpr std::string_view kGetActiveConventionByPayerType =
    R"sql(-- name: GetActiveConventionByPayerType :one
SELECT id, uuid, name, payer_type, payer_reference, coverage_mode, coverage_value, is_active,
       notes, created_at, updated_at, deleted_at
FROM conventions WHERE payer_type = ? AND is_active = 1 AND deleted_at IS NULL
ORDER BY created_at ASC, id ASC LIMIT 1)sql";

// Live conventions by name; a flag other than 0 keeps only the active ones.
inline constexpr std::string_view kListConventions = R"sql(-- name: ListConventions :many
SELECT id, uuid, name, payer_type, payer_reference, coverage_mode, coverage_value, is_active,
       notes, created_at, updated_at, deleted_at
FROM conventions
WHERE deleted_at IS NULL AND (?1 = 0 OR is_active = 1)
ORDER BY name ASC)sql";

// The complete terms of a convention, not a partial change: on an existing uuid each member
// replaces what is stored. An empty PayerReference, CoverageValue or Notes therefore clears its
// column instead of keeping the old value.
struct UpsertConventionParams {
  std::string Uuid;
  std::string Name;
  std::string PayerType;
  std::optional<std::string> PayerReference;
  std::string CoverageMode;
  std::optional<double> CoverageValue;
  // Left at its default, this saves the convention as inactive, and GetActiveConventionByPayerType
  // then passes it over.
  std::int64_t IsActive = 0;
  std::optional<std::string> Notes;
  template <class = void>
  auto Fields() const {
    // The position is the parameter number: Uuid is ?1, CoverageMode ?5 and Notes ?8.
    return Tie(Uuid, Name, PayerType, PayerReference, CoverageMode, CoverageValue, IsActive, Notes);
  }
};

// An existing uuid overwrites the terms and leaves the creation and the deletion as they
// were, so a retired convention stays retired.
inline constexpr std::string_view kUpsertConvention = R"sql(-- name: UpsertConvention :one
INSERT INTO conventions (uuid, name, payer_type, payer_reference, coverage_mode, coverage_value,
                         is_active, notes)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)
ON CONFLICT (uuid) DO UPDATE SET
  name = excluded.name,
  payer_type = excluded.payer_type,
  payer_reference = excluded.payer_reference,
  coverage_mode = excluded.coverage_mode,
  coverage_value = excluded.coverage_value,
  is_active = excluded.is_active,
  notes = excluded.notes,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING id, uuid, name, payer_type, payer_reference, coverage_mode, coverage_value, is_active,
          notes, created_at, updated_at, deleted_at)sql";

// The active flag and the covered-service links stay as they were.
inline constexpr std::string_view kSoftDeleteConvention = R"sql(-- name: SoftDeleteConvention :one
UPDATE conventions SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
                       updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE uuid = ? AND deleted_at IS NULL
RETURNING id, uuid, name, payer_type, payer_reference, coverage_mode, coverage_value, is_active,
          notes, created_at, updated_at, deleted_at)sql";

}  // namespace norvessa::models
