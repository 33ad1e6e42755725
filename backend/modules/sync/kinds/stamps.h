#pragma once

// What the kinds' conversions share: a yes/no column travels as true only for 1, and the
// three bookkeeping times of a record coming in are brought to the stored form in their
// order (created, updated, deleted), the first that does not read failing the record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/helpers/timestamps.h"

namespace norvessa::sync {

inline bool IsYes(std::int64_t stored) { return stored == 1; }

struct Stamps {
  std::string createdAt, updatedAt;
  std::optional<std::string> deletedAt;  // NULL when absent or empty
};

inline Result<Stamps> StampsOf(std::string_view created_at, std::string_view updated_at,
                               const std::optional<std::string>& deleted_at) {
  Stamps s;
  NV_ASSIGN_OR_RETURN(s.createdAt, helpers::NormalizeISOTimestamp(created_at));
  NV_ASSIGN_OR_RETURN(s.updatedAt, helpers::NormalizeISOTimestamp(updated_at));
  NV_ASSIGN_OR_RETURN(s.deletedAt, helpers::NormalizeISOTimestampPtr(deleted_at));
  return s;
}

}  // namespace norvessa::sync
