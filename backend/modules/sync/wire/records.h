#pragma once

// What every kind's wire record shares. Each kind declares its record in its own header of
// this folder (wire/<entity type>.h) with NV_JSON_FIELDS: keys in the record's order, an
// optional key left out when the local column is NULL, a reader that ignores keys it does
// not know. The kind's decoder goes into the table of decoders.cpp, so that the stations'
// answer check and the cloud service's push check decode the kind's records the same way.
// Nothing here reads a database: the cloud service links this library.

#include <optional>
#include <string>

#include "core/base/json_record.h"
#include "modules/sync/wire/batch.h"

namespace norvessa::sync::wire {

// The decoder of a wire record type: the reason a record does not decode as W, or empty.
template <class W>
std::optional<std::string> DecodeAs(const Json& record) {
  auto decoded = jsonrec::FromJson<W>(record);
  if (!decoded) return decoded.error().message;
  return std::nullopt;
}

}  // namespace norvessa::sync::wire
