#pragma once

#include <vector>

#include "platform/window/screens.h"

namespace norvessa::backend {

// The first fit at document-ready time: grows a small window toward a roomy screen,
// leaving it alone on screens of 1440 x 900 and larger.
platform::WindowPlacement FitWindowToScreen(const std::vector<platform::Screen>& screens);

}  // namespace norvessa::backend
