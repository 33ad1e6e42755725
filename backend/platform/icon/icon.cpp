#include "platform/icon/icon.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/base/files.h"
#include "icon_files.h"

namespace norvessa::platform {
namespace fs = std::filesystem;

namespace {

bool Holds(const fs::path& file, std::string_view bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return have == bytes;
}

Status Put(const fs::path& file, std::string_view bytes) {
  if (Holds(file, bytes)) return Ok();
  NV_RETURN_IF_ERROR(EnsureDir(file.parent_path(), 0755));
  return WriteFileAtomic(file, bytes, 0644);
}

}  // namespace

std::optional<std::string_view> IconPng(int size) {
  return icon_files::Find(fmt::format("norvessa-{}.png", size));
}

std::string_view IconSvg() { return icon_files::Find("norvessa.svg").value_or(""); }

fs::path UserIconsRoot() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg == '/') return fs::path(xdg) / "icons";
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "") / ".local" / "share" / "icons";
}

Status InstallIcon(const fs::path& icons_root) {
  const fs::path theme = icons_root / "hicolor";
  const std::string file = std::string(kIconName);
  for (int size : kIconSizes) {
    auto png = IconPng(size);
    if (!png) return Failf("icon of size {} is not embedded", size);
    NV_RETURN_IF_ERROR(
        Put(theme / fmt::format("{0}x{0}", size) / "apps" / (file + ".png"), *png));
  }
  return Put(theme / "scalable" / "apps" / (file + ".svg"), IconSvg());
}

}  // namespace norvessa::platform
