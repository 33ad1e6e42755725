/*
 * Looks a path up among the embedded files and falls back to the start page.
 */
#include "ui/assets.h"

#include "ui_files.h"

namespace norvessa::ui {

std::optional<Asset> ServeAsset(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (!path.empty()) {
    // The returned path is a view of the caller's text, which must outlive the Asset.
    if (auto bytes = files::Find(path)) return Asset{path, *bytes};
  }
  if (auto bytes = files::Find(kStartPage)) return Asset{kStartPage, *bytes};
  return std::nullopt;
}

std::optional<std::string_view> FindAsset(std::string_view path) {
  auto asset = ServeAsset(path);
  if (!asset) return std::nullopt;
  return asset->bytes;
}

}  // namespace norvessa::ui
