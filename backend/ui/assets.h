#pragma once

// The embedded interface as both transports serve it.

#include <optional>
#include <string_view>

namespace norvessa::ui {

inline constexpr std::string_view kStartPage = "index.html";

// The bytes of the file at `path` ("assets/app.js", no leading "/"); a path that names no
// file answers the start page, so the interface's own routes load it. Only an empty file
// set answers nothing.
std::optional<std::string_view> FindAsset(std::string_view path);

// The file that answers `path` under the same rule, with the path of the file actually
// served: its content type comes from that path, not from the one asked for.
struct Asset {
  std::string_view path;
  std::string_view bytes;
};
std::optional<Asset> ServeAsset(std::string_view path);

}  // namespace norvessa::ui
