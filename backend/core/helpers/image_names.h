#pragma once

// The rule for the bare file names of stored images. Names arrive from requests, from the
// interface and from other stations (through sync), so every path that joins one to the
// image folder asks this first.

#include <string_view>

namespace norvessa::helpers {

// Not empty, not ".", and free of "..", "/", "\" and NUL: a name that can only ever
// mean a file directly inside the image folder.
bool IsSafeImageFilename(std::string_view name);

}  // namespace norvessa::helpers
