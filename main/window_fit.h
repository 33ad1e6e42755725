#pragma once

#include <vector>

#include "platform/window/screens.h"

namespace norvessa::startup {

// The second fit at document-ready time; its result is always followed by showing the
// window. No screen information means a maximised window.
platform::WindowPlacement FitWindowToScreen(const std::vector<platform::Screen>& screens);

}  // namespace norvessa::startup
