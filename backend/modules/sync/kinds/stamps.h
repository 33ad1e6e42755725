#pragma once

// What the kinds' conversions share: a yes/no column travels as true only for 1, and the
// three bookkeeping times of a record coming in are brought to the stored form in their
// order (created, updated, deleted), the first that does not read failing the record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// A column that the station's own pages fill with a local day (a vaccination's date given and
// its next dose; the day printed on a prescription, a document or a laboratory request) keeps
// a day as a day: turned into midnight UTC it would no longer compare equal to the day, and
// the due list and the lists' day filters, which compare days as text, would miss it on
// every station but the one that recorded it, whose copy would differ from the others' for
// good. Any other value is an instant.
inline Result<std::string> NormalizeDayOrTimestamp(std::string_view text) {
  const bool day_shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
  if (day_shaped && helpers::ParseISOTimestamp(std::string(text) + "T00:00:00Z")) {
    return std::string(text);
  }
  return helpers::NormalizeISOTimestamp(text);
}

inline Result<std::optional<std::string>> NormalizeDayOrTimestampPtr(
    const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::optional<std::string>();
  NV_ASSIGN_OR_RETURN(std::string value, NormalizeDayOrTimestamp(*text));
  return std::optional<std::string>(std::move(value));
}

}  // namespace norvessa::sync
