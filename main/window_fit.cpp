#include "main/window_fit.h"

namespace norvessa::startup {

using platform::Screen;
using platform::WindowPlacement;

WindowPlacement FitWindowToScreen(const std::vector<Screen>& screens) {
  const WindowPlacement maximise{WindowPlacement::Kind::kMaximise, 0, 0};
  if (screens.empty()) return maximise;
  const Screen* target = &screens.front();
  for (const auto& s : screens) {
    if (s.is_current) {
      target = &s;
      break;
    }
  }
  if (target->width <= 0 || target->height <= 0) return maximise;
  int width = static_cast<int>(target->width * 0.9);
  int height = static_cast<int>(target->height * 0.85);
  if (width > 1280) width = 1280;
  if (height > 800) height = 800;
  if (width < 900 || height < 500) return maximise;
  return {WindowPlacement::Kind::kSizeAndCentre, width, height};
}

}  // namespace norvessa::startup
