#pragma once

// The check of one UUID taken from a request path.

#include <string_view>

#include "core/base/error.h"

namespace norvessa::helpers {

// Trimmed, then "UUID is required" when empty and "UUID must be a valid UUID" when it is
// not 8-4-4-4-12 hexadecimal digits (either case). Controllers answer the error with Invalid.
Status ValidateUUID(std::string_view uuid);

}  // namespace norvessa::helpers
