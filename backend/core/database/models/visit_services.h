#pragma once

// visit_services.sql: the services charged on one visit, each a frozen copy of the
// catalogue service's name, category and price, or a custom charge.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

struct VisitService {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string AppointmentUuid;
  std::optional<std::string> ServiceUuid;
  std::string Name;
  std::string Category;
  std::optional<double> UnitPrice;
  std::optional<std::string> CustomLabel;
  std::optional<std::string> CustomReason;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 12> kColumns{
      "id",         "uuid",         "appointment_uuid", "service_uuid", "name",       "category",
      "unit_price", "custom_label", "custom_reason",    "created_at",   "updated_at", "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, AppointmentUuid, ServiceUuid, Name, Category, UnitPrice, CustomLabel,
               CustomReason, CreatedAt, UpdatedAt, DeletedAt);
  }
};

struct UpsertVisitServiceParams {
  std::string Uuid;
  std::string AppointmentUuid;
  std::optional<std::string> ServiceUuid;
  std::string Name;
  std::string Category;
  std::optional<double> UnitPrice;
  std::optional<std::string> CustomLabel;
  std::optional<std::string> CustomReason;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, AppointmentUuid, ServiceUuid, Name, Category, UnitPrice, CustomLabel,
               CustomReason);
  }
};

struct FindVisitServiceByAppointmentAndServiceParams {
  std::string AppointmentUuid;
  std::optional<std::string> ServiceUuid;
  template <class = void>
  auto Fields() const {
    return Tie(AppointmentUuid, ServiceUuid);
  }
};

#define NV_VISIT_SERVICE_COLUMNS_                                                         \
  "id, uuid, appointment_uuid, service_uuid, name, category, unit_price, custom_label,\n" \
  "       custom_reason, created_at, updated_at, deleted_at"

// Despite its name a plain insert: a line is never rewritten, so an existing uuid fails on
// the unique constraint.
inline constexpr std::string_view kUpsertVisitService =
    "-- name: UpsertVisitService :one\n"
    "INSERT INTO visit_services (uuid, appointment_uuid, service_uuid, name, category,\n"
    "                            unit_price, custom_label, custom_reason)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING " NV_VISIT_SERVICE_COLUMNS_;

inline constexpr std::string_view kGetVisitServiceByUUID =
    "-- name: GetVisitServiceByUUID :one\n"
    "SELECT " NV_VISIT_SERVICE_COLUMNS_
    "\n"
    "FROM visit_services WHERE uuid = ? AND deleted_at IS NULL LIMIT 1";

// A NULL service uuid equals nothing, so custom charges are never found.
inline constexpr std::string_view kFindVisitServiceByAppointmentAndService =
    "-- name: FindVisitServiceByAppointmentAndService :one\n"
    "SELECT " NV_VISIT_SERVICE_COLUMNS_
    "\n"
    "FROM visit_services\n"
    "WHERE appointment_uuid = ?1 AND service_uuid = ?2 AND deleted_at IS NULL LIMIT 1";

inline constexpr std::string_view kListVisitServices =
    "-- name: ListVisitServices :many\n"
    "SELECT " NV_VISIT_SERVICE_COLUMNS_
    "\n"
    "FROM visit_services WHERE appointment_uuid = ? AND deleted_at IS NULL\n"
    "ORDER BY created_at ASC, id ASC";

// Summed in whole centimes and given back in DA; lines without a price add nothing.
inline constexpr std::string_view kGetVisitServicesTotal =
    "-- name: GetVisitServicesTotal :one\n"
    "SELECT CAST(COALESCE(SUM(centimes(unit_price)), 0) AS REAL) / 100.0\n"
    "FROM visit_services WHERE appointment_uuid = ? AND deleted_at IS NULL";

inline constexpr std::string_view kSoftDeleteVisitService =
    "-- name: SoftDeleteVisitService :one\n"
    "UPDATE visit_services SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),\n"
    "                          updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')\n"
    "WHERE uuid = ? AND deleted_at IS NULL\n"
    "RETURNING " NV_VISIT_SERVICE_COLUMNS_;

#undef NV_VISIT_SERVICE_COLUMNS_

}  // namespace norvessa::models
