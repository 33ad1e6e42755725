#pragma once

// The station's stable machine identifier: 36 lower-case hex characters grouped 8-4-4-4-12,
// from the SHA-256 of the machine's usable identity values. Only sources that every user
// may read are consulted, so the program run as root and as a plain user sees the same
// values and computes the same identifier.

#include <filesystem>
#include <string>

#include "core/base/error.h"

namespace norvessa::system {

inline constexpr std::string_view kNoMachineIdText =
    "no usable hardware identifiers were found on this machine (no readable machine "
    "identity, or every value is a generic placeholder)";

Result<std::string> GetMachineID();

// The same, with every source path taken below `root` (tests build a fake tree).
Result<std::string> GetMachineIDFrom(const std::filesystem::path& root);

}  // namespace norvessa::system
