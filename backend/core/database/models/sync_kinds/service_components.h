#pragma once

// The service components kind's change feed and apply statement: an append-only link of a
// bundle service to one of its component services.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

struct ServiceComponent {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string ServiceUuid;
  std::string ComponentServiceUuid;
  std::string CreatedAt;
  static constexpr std::array<std::string_view, 5> kColumns{"id", "uuid", "service_uuid",
                                                            "component_service_uuid", "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, ServiceUuid, ComponentServiceUuid, CreatedAt);
  }
};

struct ApplySyncedServiceComponentParams {
  std::string Uuid;
  std::string ServiceUuid;
  std::string ComponentServiceUuid;
  std::string CreatedAt;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, ServiceUuid, ComponentServiceUuid, CreatedAt);
  }
};

struct GetServiceComponentByPairParams {
  std::string ServiceUuid;
  std::string ComponentServiceUuid;
  template <class = void>
  auto Fields() const {
    return Tie(ServiceUuid, ComponentServiceUuid);
  }
};

#define NV_SYNC_SERVICE_COMPONENT_COLUMNS \
  "id, uuid, service_uuid, component_service_uuid, created_at"

inline constexpr std::string_view kListServiceComponentsChangedSince =
    "-- name: ListServiceComponentsChangedSince :many\n"
    "SELECT " NV_SYNC_SERVICE_COMPONENT_COLUMNS
    " FROM service_components WHERE (created_at, id) > (?1, ?2) ORDER BY created_at, id LIMIT ?3";

// A link present under its uuid, or under another uuid for the same bundle and component,
// stays: nothing is written. (The kind first removes a stored link of the pair that was made
// earlier than the pulled one: modules/sync/kinds/link_pairs.h.)
inline constexpr std::string_view kApplySyncedServiceComponent =
    "-- name: ApplySyncedServiceComponent :one\n"
    "INSERT INTO service_components (uuid, service_uuid, component_service_uuid, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4)\n"
    "ON CONFLICT DO NOTHING\n"
    "RETURNING " NV_SYNC_SERVICE_COMPONENT_COLUMNS;

inline constexpr std::string_view kGetServiceComponentByUUID =
    "-- name: GetServiceComponentByUUID :one\n"
    "SELECT " NV_SYNC_SERVICE_COMPONENT_COLUMNS " FROM service_components WHERE uuid = ?";

inline constexpr std::string_view kGetServiceComponentByPair =
    "-- name: GetServiceComponentByPair :one\n"
    "SELECT " NV_SYNC_SERVICE_COMPONENT_COLUMNS
    " FROM service_components WHERE service_uuid = ?1 AND component_service_uuid = ?2";

#undef NV_SYNC_SERVICE_COMPONENT_COLUMNS

Result<std::vector<ServiceComponent>> ListServiceComponentsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
// The inserted row; the no-rows error when the link was present already.
Result<ServiceComponent> ApplySyncedServiceComponent(
    Dbtx& db, const ApplySyncedServiceComponentParams& params);
Result<ServiceComponent> GetServiceComponentByUUID(Dbtx& db, std::string_view uuid);
// The link of that pair, under whatever uuid.
Result<ServiceComponent> GetServiceComponentByPair(Dbtx& db,
                                                  const GetServiceComponentByPairParams& params);

}  // namespace norvessa::models
