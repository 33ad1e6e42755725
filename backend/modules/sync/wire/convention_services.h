#pragma once

// The convention services kind's wire record: a payer convention covers a service.
// Append-only: a link never changes once made, and its removal travels as a deletion record.

#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct ConventionServiceRow {
  std::string id;
  std::string conventionId;
  std::string serviceId;
  std::string createdAt;
  bool operator==(const ConventionServiceRow&) const = default;

  NV_JSON_FIELDS(ConventionServiceRow, NV_FIELD("id", id), NV_FIELD("conventionId", conventionId),
                 NV_FIELD("serviceId", serviceId), NV_FIELD("createdAt", createdAt))
};

}  // namespace norvessa::sync::wire
