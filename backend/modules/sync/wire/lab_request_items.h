/*
 * Declares the record of a single requested test, which names its parent request by id and holds
 * the result in optional members.
 */
#pragma once

// The lab_request_items kind's wire record (one test of a laboratory request, with its result).

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct LabRequestItemRow {
  std::string id;
  std::string labRequestId;
  // May be absent, which is why name and category are stored in the row itself and written every
  // time.
  std::optional<std::string> serviceId;
  std::string name;
  std::string category;
  // A result may be a text, an upload, both or neither. The struct does not link them to
  // resultedAt, so a set time does not prove that a result is present.
  std::optional<std::string> resultText;
  std::optional<std::string> resultUploadId;
  std::optional<std::string> resultedAt;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const LabRequestItemRow&) const = default;
  NV_JSON_FIELDS(LabRequestItemRow, NV_FIELD("id", id), NV_FIELD("labRequestId", labRequestId),
                 NV_FIELD_OMITEMPTY("serviceId", serviceId), NV_FIELD("name", name),
                 NV_FIELD("category", category), NV_FIELD_OMITEMPTY("resultText", resultText),
                 NV_FIELD_OMITEMPTY("resultUploadId", resultUploadId),
                 NV_FIELD_OMITEMPTY("resultedAt", resultedAt), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
