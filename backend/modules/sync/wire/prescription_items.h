#pragma once

// The prescription_items kind's wire record (one drug line of a prescription).

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

// The drug travels by its catalogue id when it is a catalogue drug, by its uuid when
// it was entered by hand, and not at all when the line names none.
struct PrescriptionItemRow {
  std::string id;
  std::string prescriptionId;
  std::optional<std::string> drugCatalogId;
  std::optional<std::string> drugId;
  std::string dci;
  std::optional<std::string> brand;
  std::optional<std::string> form;
  std::optional<std::string> strength;
  std::optional<std::string> packaging;
  std::optional<std::string> drugList;
  std::optional<std::string> drugStatus;
  std::int64_t quantity = 0;
  std::string dose;
  bool morning = false;
  bool noon = false;
  bool evening = false;
  bool bedtime = false;
  bool asNeeded = false;
  std::optional<std::string> asNeededLabel;
  std::string mealTiming;
  std::string duration;
  std::int64_t renewals = 0;
  std::optional<std::string> instructions;
  bool doNotSubstitute = false;
  std::int64_t sortOrder = 0;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const PrescriptionItemRow&) const = default;
  NV_JSON_FIELDS(
      PrescriptionItemRow, NV_FIELD("id", id), NV_FIELD("prescriptionId", prescriptionId),
      NV_FIELD_OMITEMPTY("drugCatalogId", drugCatalogId), NV_FIELD_OMITEMPTY("drugId", drugId),
      NV_FIELD("dci", dci), NV_FIELD_OMITEMPTY("brand", brand), NV_FIELD_OMITEMPTY("form", form),
      NV_FIELD_OMITEMPTY("strength", strength), NV_FIELD_OMITEMPTY("packaging", packaging),
      NV_FIELD_OMITEMPTY("drugList", drugList), NV_FIELD_OMITEMPTY("drugStatus", drugStatus),
      NV_FIELD("quantity", quantity), NV_FIELD("dose", dose), NV_FIELD("morning", morning),
      NV_FIELD("noon", noon), NV_FIELD("evening", evening), NV_FIELD("bedtime", bedtime),
      NV_FIELD("asNeeded", asNeeded), NV_FIELD_OMITEMPTY("asNeededLabel", asNeededLabel),
      NV_FIELD("mealTiming", mealTiming), NV_FIELD("duration", duration),
      NV_FIELD("renewals", renewals), NV_FIELD_OMITEMPTY("instructions", instructions),
      NV_FIELD("doNotSubstitute", doNotSubstitute), NV_FIELD("sortOrder", sortOrder),
      NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
      NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
