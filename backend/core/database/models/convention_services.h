#pragma once

// convention_services.sql: the services a convention covers. A convention without links
// covers every service.

#include <string_view>

namespace norvessa::models {

// Whatever became of the services since: a convention whose links all name deleted
// services is still limited to them.
inline constexpr std::string_view kListConventionServiceUuids =
    R"sql(-- name: ListConventionServiceUuids :many
SELECT service_uuid FROM convention_services WHERE convention_uuid = ?)sql";

}  // namespace norvessa::models
