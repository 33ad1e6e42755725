/*
 * Picks one screen, the current one, else the last primary, else the first, and turns its size
 * into a placement, or into an empty one when nothing should change.
 */
#include "window_fit.h"

namespace norvessa::backend {

using platform::Screen;
using platform::WindowPlacement;

WindowPlacement FitWindowToScreen(const std::vector<Screen>& screens) {
  if (screens.empty()) return {};
  const Screen* target = nullptr;
  const Screen* primary = nullptr;
  for (const auto& s : screens) {
    if (s.is_current) {
      target = &s;
      break;
    }
    if (s.is_primary) primary = &s;  // the last primary seen
  }
  if (target == nullptr) target = primary != nullptr ? primary : &screens.front();

  int width = target->width;
  int height = target->height;
  if (width == 0 || height == 0) {
    width = target->physical_width;
    height = target->physical_height;
  }
  // A side still zero after the fallback does not fit: 1920 x 768 gives 1440 x 768, and 1366 x
  // 1080 gives 1366 x 900.
  bool width_fits = width >= 1 && width <= 1439;
  bool height_fits = height >= 1 && height <= 899;
  if (height_fits) {
    return {WindowPlacement::Kind::kSizeAndCentre, width_fits ? width : 1440, height};
  }
  if (width_fits) return {WindowPlacement::Kind::kSizeAndCentre, width, 900};
  return {};
}

}  // namespace norvessa::backend
