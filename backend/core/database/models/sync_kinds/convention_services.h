#pragma once

// The convention services kind's change feed and apply statement: an append-only link of
// a payer convention to a service it covers.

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

struct ConventionService {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string ConventionUuid;
  std::string ServiceUuid;
  std::string CreatedAt;
  static constexpr std::array<std::string_view, 5> kColumns{"id", "uuid", "convention_uuid",
                                                            "service_uuid", "created_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, ConventionUuid, ServiceUuid, CreatedAt);
  }
};

struct ApplySyncedConventionServiceParams {
  std::string Uuid;
  std::string ConventionUuid;
  std::string ServiceUuid;
  std::string CreatedAt;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, ConventionUuid, ServiceUuid, CreatedAt);
  }
};

struct GetConventionServiceByPairParams {
  std::string ConventionUuid;
  std::string ServiceUuid;
  template <class = void>
  auto Fields() const {
    return Tie(ConventionUuid, ServiceUuid);
  }
};

#define NV_SYNC_CONVENTION_SERVICE_COLUMNS "id, uuid, convention_uuid, service_uuid, created_at"

inline constexpr std::string_view kListConventionServicesChangedSince =
    "-- name: ListConventionServicesChangedSince :many\n"
    "SELECT " NV_SYNC_CONVENTION_SERVICE_COLUMNS
    " FROM convention_services WHERE (created_at, id) > (?1, ?2) ORDER BY created_at, id LIMIT ?3";

// A link present under its uuid, or under another uuid for the same convention and
// service, stays: nothing is written. (The kind first removes a stored link of the pair that
// was made earlier than the pulled one: modules/sync/kinds/link_pairs.h.)
inline constexpr std::string_view kApplySyncedConventionService =
    "-- name: ApplySyncedConventionService :one\n"
    "INSERT INTO convention_services (uuid, convention_uuid, service_uuid, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4)\n"
    "ON CONFLICT DO NOTHING\n"
    "RETURNING " NV_SYNC_CONVENTION_SERVICE_COLUMNS;

inline constexpr std::string_view kGetConventionServiceByUUID =
    "-- name: GetConventionServiceByUUID :one\n"
    "SELECT " NV_SYNC_CONVENTION_SERVICE_COLUMNS " FROM convention_services WHERE uuid = ?";

inline constexpr std::string_view kGetConventionServiceByPair =
    "-- name: GetConventionServiceByPair :one\n"
    "SELECT " NV_SYNC_CONVENTION_SERVICE_COLUMNS
    " FROM convention_services WHERE convention_uuid = ?1 AND service_uuid = ?2";

#undef NV_SYNC_CONVENTION_SERVICE_COLUMNS

Result<std::vector<ConventionService>> ListConventionServicesChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
// The inserted row; the no-rows error when the link was present already.
Result<ConventionService> ApplySyncedConventionService(
    Dbtx& db, const ApplySyncedConventionServiceParams& params);
Result<ConventionService> GetConventionServiceByUUID(Dbtx& db, std::string_view uuid);
// The link of that pair, under whatever uuid.
Result<ConventionService> GetConventionServiceByPair(Dbtx& db,
                                                    const GetConventionServiceByPairParams& params);

}  // namespace norvessa::models
