#pragma once

// Start with the session: an XDG autostart entry ($XDG_CONFIG_HOME/autostart/norvessa.desktop)
// that the desktop session runs at login.

#include <filesystem>
#include <string>

#include "core/base/error.h"

namespace norvessa::autostart {

inline constexpr char kEntryFileName[] = "norvessa.desktop";

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
std::filesystem::path AutostartDir();

// Writes the entry that starts `executable` with no arguments.
Status Enable(const std::filesystem::path& executable);
// Removes the entry; an entry that does not exist is no error.
Status Disable();
// Whether the entry exists; its command is not compared with the current executable.
Result<bool> IsEnabled();

// The desktop entry text for `executable` (exposed for tests). A path holding a newline
// cannot be written into an entry and is refused.
Result<std::string> DesktopEntry(const std::filesystem::path& executable);

}  // namespace norvessa::autostart
