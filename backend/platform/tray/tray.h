#pragma once

// The tray icon with its menu: "Open", a separator, "Quit". The menu lives on the GTK
// main loop, so its actions run there. An indicator menu cannot show per-item tooltips:
// only the indicator's own title ("Norvessa") is set.

#include <functional>
#include <memory>
#include <string_view>

#include "core/base/error.h"

namespace norvessa::platform {

inline constexpr std::string_view kTrayTitle = "Norvessa";
inline constexpr std::string_view kTrayOpen = "Open";
inline constexpr std::string_view kTrayQuit = "Quit";

class Tray {
 public:
  // `open` shows the window; `quit` is the confirmed quit, run once at most.
  Tray(std::function<void()> open, std::function<void()> quit);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Creates the indicator and its menu. Without a tray host the program goes on running;
  // that is logged. GTK must be initialised; call on the GTK main loop's thread.
  Status Start();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvessa::platform
