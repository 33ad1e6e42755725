/*
 * Defines the feed, lookup and apply statements for services charged on an appointment. All of
 * them return the same column list, so a caller gets the same row shape whichever way it reads
 * one. Rows are matched by uuid, and updated_at decides which copy is kept.
 */
#pragma once

// The visit_services kind's change feed and apply statement (a billable service charged on an
// appointment).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"
#include "core/database/models/visit_services.h"

namespace norvessa::models {

// One pulled charge. Name and category are carried on the charge itself, so it can be stored
// without a ServiceUuid.
struct ApplySyncedVisitServiceParams {
  std::string Uuid;
  std::string AppointmentUuid;
  std::optional<std::string> ServiceUuid;
  std::string Name;
  std::string Category;
  // Empty means no price is recorded, which is stored as NULL and kept apart from a price of 0.
  std::optional<double> UnitPrice;
  std::optional<std::string> CustomLabel;
  std::optional<std::string> CustomReason;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // Positions match the statement's numbers, with DeletedAt as ?11 and Adopt last as ?12. A new
    // column has to be added here, in the INSERT list and in the update list, and Adopt's number
    // then moves.
    return Tie(Uuid, AppointmentUuid, ServiceUuid, Name, Category, UnitPrice, CustomLabel,
               CustomReason, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_VISIT_SERVICE_COLUMNS_                                                   \
  "id, uuid, appointment_uuid, service_uuid, name, category, unit_price, custom_label, " \
  "custom_reason, created_at, updated_at, deleted_at"

// Only rows strictly after the cursor are returned, ordered by the same pair that the cursor
// holds. There is no filter on deleted_at, so removed charges reach the reader too.
inline constexpr std::string_view kListVisitServicesChangedSince =
    "-- name: ListVisitServicesChangedSince :many\n"
    "SELECT " NV_SYNC_VISIT_SERVICE_COLUMNS_
    " FROM visit_services\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// A stored row at 10:00 gives way to a copy at 10:01, keeps its place against one at 09:59, and
// gives way at 10:00 only when ?12 is 1. The local id is not among the updated columns, so it
// stays the same.
inline constexpr std::string_view kApplySyncedVisitService =
    "-- name: ApplySyncedVisitService :one\n"
    "INSERT INTO visit_services (uuid, appointment_uuid, service_uuid, name, category,\n"
    "  unit_price, custom_label, custom_reason, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  appointment_uuid = excluded.appointment_uuid,\n"
    "  service_uuid = excluded.service_uuid, name = excluded.name,\n"
    "  category = excluded.category, unit_price = excluded.unit_price,\n"
    "  custom_label = excluded.custom_label, custom_reason = excluded.custom_reason,\n"
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE visit_services.updated_at < excluded.updated_at\n"
    "   OR (?12 = 1 AND visit_services.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_VISIT_SERVICE_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetVisitServiceForSync =
    "-- name: GetVisitServiceForSync :one\n"
    "SELECT " NV_SYNC_VISIT_SERVICE_COLUMNS_ " FROM visit_services WHERE uuid = ?";

#undef NV_SYNC_VISIT_SERVICE_COLUMNS_

Result<std::vector<VisitService>> ListVisitServicesChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params);
// Gives the no-rows error when the uuid is not stored here. Read it before applying a copy if the
// earlier values are needed, since a winning copy overwrites them.
Result<VisitService> GetVisitServiceForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<VisitService> ApplySyncedVisitService(Dbtx& db, const ApplySyncedVisitServiceParams& params);

}  // namespace norvessa::models
