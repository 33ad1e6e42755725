#pragma once

// The program's own icon: one drawing (SVG) and PNG renderings of it at the sizes desktops
// ask for, embedded in the executable.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/error.h"

namespace norvessa::platform {

// The icon's name in an icon theme (the autostart entry's Icon= and the tray).
inline constexpr std::string_view kIconName = "norvessa";
inline constexpr std::array<int, 8> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// The PNG of one of kIconSizes; nothing for another size.
std::optional<std::string_view> IconPng(int size);
std::string_view IconSvg();

// The user's icon folder: $XDG_DATA_HOME/icons, else ~/.local/share/icons.
std::filesystem::path UserIconsRoot();

// Writes the icon into the "hicolor" theme under `icons_root`:
// hicolor/<n>x<n>/apps/norvessa.png for each size and hicolor/scalable/apps/norvessa.svg.
// Files that already hold the same bytes are left alone.
Status InstallIcon(const std::filesystem::path& icons_root);

}  // namespace norvessa::platform
