#pragma once

// The role navigation grants kind's wire record: one navigation key open to one role, the
// role named by its name (role ids are each station's own). Append-only.

#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct RoleNavAccessRow {
  std::string id;
  std::string roleName;
  std::string navKey;
  std::string createdAt;
  bool operator==(const RoleNavAccessRow&) const = default;

  NV_JSON_FIELDS(RoleNavAccessRow, NV_FIELD("id", id), NV_FIELD("roleName", roleName),
                 NV_FIELD("navKey", navKey), NV_FIELD("createdAt", createdAt))
};

}  // namespace norvessa::sync::wire
