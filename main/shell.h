#pragma once

// The part of the run that lasts for the life of the process: the bridge transport (the
// window, or the browser transport where there is no display) and the main loop, which
// returns once the station is asked to quit.

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "core/base/error.h"

namespace norvessa::startup {

inline constexpr std::string_view kBrowserFlag = "--browser";

// True when the browser transport is to be used: asked for with --browser, or no display
// is named in the environment. (A display that GTK cannot open also falls back to it.)
bool WantsBrowser(const std::vector<std::string>& args, bool display_named);
// Whether DISPLAY or WAYLAND_DISPLAY is set and not empty.
bool DisplayNamed();

// Starts the transport, hands the App its window context (Startup) and runs the main loop
// until a quit that the App's BeforeClose lets through: QuitApplication, the tray's
// "Quit", or SIGINT and SIGTERM, which count as a confirmed quit. On return the
// dispatcher is shut down (its queued calls have run while the transport still existed)
// and the App's background tasks have ended. An error means the transport could not start.
Status RunShell(bridge::Dispatcher& dispatcher, bridge::EventEmitter& events, backend::App& app,
                const std::vector<std::string>& args);

}  // namespace norvessa::startup
