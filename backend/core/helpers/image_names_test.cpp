/*
 * Runs the file name rule over a table of names to accept and names to refuse.
 */
#include "core/helpers/image_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvessa::helpers {
namespace {

TEST(IsSafeImageFilenameTest, Table) {
  struct Case {
    // A std::string, not a C string, so that the cases with a NUL inside reach the check at full
    // length.
    std::string name;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"1700000000000000000_a1b2c3d4.png", true},
      {"photo", true},
      {".hidden.png", true},
      {"a.b.c", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a..b", false},
      {"a/b", false},
      {"/etc/passwd", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {std::string(1, '\0'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeImageFilename(c.name), c.safe) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace norvessa::helpers
