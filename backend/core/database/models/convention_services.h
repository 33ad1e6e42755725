#pragma once

// convention_services.sql: the services a convention covers. A convention without links
// covers every service.

#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

// Whatever became of the services since: a convention whose links all name deleted
// services is still limited to them.
inline constexpr std::string_view kListConventionServiceUuids =
    R"sql(-- name: ListConventionServiceUuids :many
SELECT service_uuid FROM convention_services WHERE convention_uuid = ?)sql";

struct CreateConventionServiceLinkParams {
  std::string Uuid;
  std::string ConventionUuid;
  std::string ServiceUuid;
  template <class = void>
  auto Fields() const {
    return Tie(Uuid, ConventionUuid, ServiceUuid);
  }
};

// A pair that is linked already stays as it is.
inline constexpr std::string_view kCreateConventionServiceLink =
    R"sql(-- name: CreateConventionServiceLink :exec
INSERT INTO convention_services (uuid, convention_uuid, service_uuid)
VALUES (?1, ?2, ?3)
ON CONFLICT (convention_uuid, service_uuid) DO NOTHING)sql";

// The link rows' own uuids, for the deletion records of a replacement.
inline constexpr std::string_view kListConventionServiceUuidsByConvention =
    R"sql(-- name: ListConventionServiceUuidsByConvention :many
SELECT uuid FROM convention_services WHERE convention_uuid = ?)sql";

// Live services only, inactive ones kept; by the category text, then the name.
inline constexpr std::string_view kListServicesForConvention =
    R"sql(-- name: ListServicesForConvention :many
SELECT s.id, s.uuid, s.slug, s.name, s.category, s.price, s.specialty_ids, s.is_active,
       s.metadata, s.is_manual, s.created_at, s.updated_at, s.deleted_at
FROM convention_services cs
JOIN services s ON s.uuid = cs.service_uuid
WHERE cs.convention_uuid = ? AND s.deleted_at IS NULL
ORDER BY s.category ASC, s.name ASC)sql";

inline constexpr std::string_view kDeleteConventionServiceLinks =
    R"sql(-- name: DeleteConventionServiceLinks :exec
DELETE FROM convention_services WHERE convention_uuid = ?)sql";

inline constexpr std::string_view kDeleteConventionServiceLinkByUUID =
    R"sql(-- name: DeleteConventionServiceLinkByUUID :exec
DELETE FROM convention_services WHERE uuid = ?)sql";

}  // namespace norvessa::models
