#include <gtest/gtest.h>

#include "platform/window/screens_testing.h"
#include "window_fit.h"

namespace norvessa {
namespace {

using platform::Screen;
using platform::WindowPlacement;
using Kind = WindowPlacement::Kind;

using platform::testing::Logical;

TEST(WindowFit, FirstFitTable) {
  struct Case {
    std::vector<Screen> screens;
    WindowPlacement want;
  };
  const Case cases[] = {
      {{}, {}},
      {{Logical(1920, 1080)}, {}},  // big screen: nothing changes
      {{Logical(1366, 768)}, {Kind::kSizeAndCentre, 1366, 768}},
      {{Logical(1920, 768)}, {Kind::kSizeAndCentre, 1440, 768}},
      {{Logical(1366, 1080)}, {Kind::kSizeAndCentre, 1366, 900}},
      // Current beats primary; otherwise the last primary; otherwise the first screen.
      {{Logical(1366, 768, false, true), Logical(1280, 720, true)},
       {Kind::kSizeAndCentre, 1280, 720}},
      {{Logical(1024, 600), Logical(1366, 768, false, true), Logical(1280, 720, false, true)},
       {Kind::kSizeAndCentre, 1280, 720}},
      {{Logical(1024, 600), Logical(1366, 768)}, {Kind::kSizeAndCentre, 1024, 600}},
      // A zero logical size falls back to the physical size.
      {{Screen{true, false, 0, 0, 1200, 800}}, {Kind::kSizeAndCentre, 1200, 800}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backend::FitWindowToScreen(c.screens), c.want);
  }
}

}  // namespace
}  // namespace norvessa
