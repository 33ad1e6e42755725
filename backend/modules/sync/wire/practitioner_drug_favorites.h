#pragma once

// The practitioner drug favourites kind's wire record: a practitioner marked a drug as a
// favourite. The row has no uuid: its id is the pair's link id, the same on every station.
// The drug goes by its catalogue id or, for a manual drug, its uuid. Append-only.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PractitionerDrugFavoriteRow {
  std::string id;
  std::string practitionerId;
  std::optional<std::string> drugCatalogId;
  std::optional<std::string> drugId;
  std::string createdAt;
  bool operator==(const PractitionerDrugFavoriteRow&) const = default;

  NV_JSON_FIELDS(PractitionerDrugFavoriteRow, NV_FIELD("id", id),
                 NV_FIELD("practitionerId", practitionerId),
                 NV_FIELD_OMITEMPTY("drugCatalogId", drugCatalogId),
                 NV_FIELD_OMITEMPTY("drugId", drugId), NV_FIELD("createdAt", createdAt))
};

}  // namespace norvessa::sync::wire
