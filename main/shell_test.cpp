/*
 * Checks the choice between window and browser transport as a table of argument lists, with the
 * display passed in as a plain value so the machine's environment plays no part.
 */
#include "main/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvessa::startup {
namespace {

TEST(WantsBrowser, TheFlagOrAMissingDisplayChoosesTheBrowserTransport) {
  struct Case {
    std::vector<std::string> args;
    bool display;
    bool want;
  };
  const Case cases[] = {
      {{"norvessa"}, true, false},
      {{"norvessa", "--browser"}, true, true},
      {{"norvessa"}, false, true},
      {{"norvessa", "--browser"}, false, true},
      {{"--browser"}, true, false},  // the program's own name is not a flag
      {{"norvessa", "--browser=1"}, true, false},
      {{}, true, false},
  };
  for (const auto& c : cases) {
    // An empty list has no last argument, so the failure message prints an empty text.
    EXPECT_EQ(WantsBrowser(c.args, c.display), c.want)
        << (c.args.empty() ? "" : c.args.back()) << " display=" << c.display;
  }
}

}  // namespace
}  // namespace norvessa::startup
