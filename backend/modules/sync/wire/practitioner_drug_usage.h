#pragma once

// The practitioner drug usage kind's wire record: how often and when a practitioner last
// prescribed a drug. Named and referring to its drug like a favourite.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PractitionerDrugUsageRow {
  std::string id;
  std::string practitionerId;
  std::optional<std::string> drugCatalogId;
  std::optional<std::string> drugId;
  std::int64_t useCount = 0;
  std::optional<std::string> lastUsedAt;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const PractitionerDrugUsageRow&) const = default;

  NV_JSON_FIELDS(PractitionerDrugUsageRow, NV_FIELD("id", id),
                 NV_FIELD("practitionerId", practitionerId),
                 NV_FIELD_OMITEMPTY("drugCatalogId", drugCatalogId),
                 NV_FIELD_OMITEMPTY("drugId", drugId), NV_FIELD("useCount", useCount),
                 NV_FIELD_OMITEMPTY("lastUsedAt", lastUsedAt), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt))
};

}  // namespace norvessa::sync::wire
