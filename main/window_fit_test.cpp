#include <gtest/gtest.h>

#include "platform/window/screens_testing.h"
#include "window_fit.h"

namespace norvessa {
namespace {

using platform::Screen;
using platform::WindowPlacement;
using Kind = WindowPlacement::Kind;

using platform::testing::Logical;

TEST(WindowFit, SecondFitTable) {
  struct Case {
    std::vector<Screen> screens;
    WindowPlacement want;
  };
  const Case cases[] = {
      {{Logical(1920, 1080)}, {Kind::kSizeAndCentre, 1280, 800}},
      {{Logical(1366, 768)}, {Kind::kSizeAndCentre, 1229, 652}},
      {{Logical(1024, 600)}, {Kind::kSizeAndCentre, 921, 510}},
      {{Logical(1000, 580)}, {Kind::kMaximise, 0, 0}},  // 900 x 493 is below the minimum
      {{}, {Kind::kMaximise, 0, 0}},
      {{Logical(0, 768)}, {Kind::kMaximise, 0, 0}},
      // The current screen wins; primary screens get no preference in this fit.
      {{Logical(1920, 1080, false, true), Logical(1366, 768, true)},
       {Kind::kSizeAndCentre, 1229, 652}},
      {{Logical(1366, 768), Logical(1920, 1080, false, true)}, {Kind::kSizeAndCentre, 1229, 652}},
      // Logical units count, not device pixels: a 2x screen of 2880 x 1800 pixels.
      {{Logical(1440, 900, true, false, 2)}, {Kind::kSizeAndCentre, 1280, 765}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startup::FitWindowToScreen(c.screens), c.want)
        << (c.screens.empty() ? 0 : c.screens[0].width);
  }
}

}  // namespace
}  // namespace norvessa
