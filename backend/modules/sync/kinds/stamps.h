#pragma once

// What the kinds' conversions share: the yes/no columns as booleans (true exactly for a
// stored 1) and the bookkeeping times of a received record in the stored form.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/error.h"

namespace norvessa::sync {

inline bool FlagOf(std::int64_t stored) { return stored == 1; }
inline std::int64_t StoredFlag(bool flag) { return flag ? 1 : 0; }

struct Stamps {
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
};

// `createdAt` and `updatedAt` must read as instants, `deletedAt` is NULL when absent or
// empty; the first that does not read fails ("invalid timestamp %q"), in that order.
Result<Stamps> NormalizeStamps(const std::string& created_at, const std::string& updated_at,
                               const std::optional<std::string>& deleted_at);

// Written, or kept (the store's no-rows answer), or the store's error.
template <class Row>
Result<bool> WrittenOrKept(const Result<Row>& written) {
  if (written) return true;
  if (IsNoRows(written.error())) return false;
  return Fail(written.error());
}

}  // namespace norvessa::sync
