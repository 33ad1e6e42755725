#include "core/helpers/ids.h"

#include <fmt/format.h>

#include "core/base/random.h"

namespace norvessa::helpers {

std::string GenerateUUID() { return NewUuidV7(); }

std::string GenerateRecordNumber(int kind, int year, std::int64_t sequence) {
  return fmt::format("{}8{}{:07}", kind, year, sequence);
}

}  // namespace norvessa::helpers
