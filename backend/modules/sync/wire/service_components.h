#pragma once

// The service components kind's wire record: a bundle service includes a component
// service. Append-only, like every link row.

#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct ServiceComponentRow {
  std::string id;
  std::string serviceId;
  std::string componentServiceId;
  std::string createdAt;
  bool operator==(const ServiceComponentRow&) const = default;

  NV_JSON_FIELDS(ServiceComponentRow, NV_FIELD("id", id), NV_FIELD("serviceId", serviceId),
                 NV_FIELD("componentServiceId", componentServiceId),
                 NV_FIELD("createdAt", createdAt))
};

}  // namespace norvessa::sync::wire
