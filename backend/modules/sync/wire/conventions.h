/*
 * Carries one payer agreement between its JSON form and C++ members, with a field table naming the
 * key of each member and marking which may be left out.
 */
#pragma once

// The conventions kind's wire record: an agreement with a payer.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct ConventionRow {
  std::string id;
  std::string name;
  std::string payerType;
  std::optional<std::string> payerReference;
  std::string coverageMode;
  // Optional so that a value of 0 stays distinct from no value at all.
  std::optional<double> coverageValue;
  bool isActive = false;
  std::optional<std::string> notes;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  // Compares coverageValue exactly, without tolerance, so two rows differ on the smallest rounding
  // difference.
  bool operator==(const ConventionRow&) const = default;

  NV_JSON_FIELDS(ConventionRow, NV_FIELD("id", id), NV_FIELD("name", name),
                 NV_FIELD("payerType", payerType),
                 NV_FIELD_OMITEMPTY("payerReference", payerReference),
                 NV_FIELD("coverageMode", coverageMode),
                 NV_FIELD_OMITEMPTY("coverageValue", coverageValue), NV_FIELD("isActive", isActive),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
