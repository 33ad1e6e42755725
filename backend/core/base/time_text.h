#pragma once

#include <string>

#include "core/base/clock.h"

namespace norvessa {

// RFC 3339 with nanoseconds, trailing zeros of the fraction trimmed (no fraction when it
// is zero): in the machine's local zone with its offset ("Z" when the offset is zero), or
// in UTC with "Z". This is the log's time form, not the canonical instant of records.
std::string FormatRfc3339Nano(TimePoint time, bool local);

}  // namespace norvessa
