#pragma once

#include <filesystem>

#include "core/base/error.h"

namespace norvessa {

// The program's data folder: $XDG_DATA_HOME/norvessa, else ~/.local/share/norvessa. Only
// computed here; whoever first writes into it creates it (mode 0700).
Result<std::filesystem::path> DataDirectory();

}  // namespace norvessa
