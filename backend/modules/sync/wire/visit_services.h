/*
 * Declares the record for one service charged on an appointment, comparable member by member and
 * mapped to JSON by its field list.
 */
#pragma once

// The visit_services kind's wire record (a billable service charged on an appointment).

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct VisitServiceRow {
  std::string id;
  std::string appointmentId;
  std::optional<std::string> serviceId;
  // Name and category travel in the row itself and are always written, so a charge without a
  // serviceId still says what it was for.
  std::string name;
  std::string category;
  // Absent and zero are different here: an unset price leaves no key, a price of 0 is written.
  std::optional<double> unitPrice;
  std::optional<std::string> customLabel;
  std::optional<std::string> customReason;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const VisitServiceRow&) const = default;
  NV_JSON_FIELDS(VisitServiceRow, NV_FIELD("id", id), NV_FIELD("appointmentId", appointmentId),
                 NV_FIELD_OMITEMPTY("serviceId", serviceId), NV_FIELD("name", name),
                 NV_FIELD("category", category), NV_FIELD_OMITEMPTY("unitPrice", unitPrice),
                 NV_FIELD_OMITEMPTY("customLabel", customLabel),
                 NV_FIELD_OMITEMPTY("customReason", customReason), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
