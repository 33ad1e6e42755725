#pragma once

// Screens as the window-fit tables write them: logical size, with the device pixels that a
// scale factor gives.

#include "platform/window/screens.h"

namespace norvessa::platform::testing {

inline Screen Logical(int w, int h, bool current = false, bool primary = false, double scale = 1) {
  return Screen{current, primary, w, h, static_cast<int>(w * scale), static_cast<int>(h * scale)};
}

}  // namespace norvessa::platform::testing
