#pragma once

#include <vector>

namespace norvessa::platform {

// One screen as the window layer reports it. "Physical" is device pixels: the logical
// size times the screen's scale factor.
struct Screen {
  bool is_current = false;  // the screen that holds the window
  bool is_primary = false;
  int width = 0;  // logical units
  int height = 0;
  int physical_width = 0;
  int physical_height = 0;
};

// What a window fit decides.
struct WindowPlacement {
  enum class Kind { kUnchanged, kSizeAndCentre, kMaximise };
  Kind kind = Kind::kUnchanged;
  int width = 0;
  int height = 0;

  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

}  // namespace norvessa::platform
