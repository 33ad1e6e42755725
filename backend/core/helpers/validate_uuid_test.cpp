#include "core/helpers/validate_uuid.h"

#include <gtest/gtest.h>

namespace norvessa::helpers {
namespace {

TEST(ValidateUUIDTest, Table) {
  struct Case {
    const char* in;
    std::string want;  // "" when it passes
  };
  const std::vector<Case> cases = {
      {"", "UUID is required"},
      {"   ", "UUID is required"},
      {"not-a-uuid", "UUID must be a valid UUID"},
      {"0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6b", ""},
      {"0190A1B2-C3D4-7E5F-8A6B-1C2D3E4F5A6B", ""},
      {" 0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6b ", ""},
  };
  for (const auto& c : cases) {
    Status st = ValidateUUID(c.in);
    EXPECT_EQ(st ? std::string() : st.error().message, c.want) << '"' << c.in << '"';
  }
}

}  // namespace
}  // namespace norvessa::helpers
