#pragma once

#include <string>

#include "core/base/json_record.h"

namespace norvessa::types {

// The watermark block of the print settings of documents, laboratory and prescriptions.
struct WatermarkConfig {
  bool visible = false;
  std::string text;
  NV_JSON_FIELDS(WatermarkConfig, NV_FIELD("visible", visible), NV_FIELD_OMITEMPTY("text", text))
};

}  // namespace norvessa::types
