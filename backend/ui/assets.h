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

}  // namespace norvessa::ui
