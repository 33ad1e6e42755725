#include "ui/assets.h"

#include "ui_files.h"

namespace norvessa::ui {

std::optional<std::string_view> FindAsset(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (!path.empty()) {
    if (auto bytes = files::Find(path)) return bytes;
  }
  return files::Find(kStartPage);
}

}  // namespace norvessa::ui
