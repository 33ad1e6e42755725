#include <gtest/gtest.h>

#include "modules/server/server.h"

namespace norvessa::server {
namespace {

using namespace std::chrono_literals;

TEST(FormatDurationTest, HoursMinutesSecondsWithoutLeadingZeroUnits) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  };
  const Case cases[] = {
      {0s, "0s"},
      {1s, "1s"},
      {299s, "4m59s"},
      {300s, "5m0s"},
      {301s, "5m1s"},
      {1h + 7s, "1h0m7s"},
      {301s + 500ms, "5m1.5s"},
      {301s + 1ns, "5m1.000000001s"},
      {-(61s), "-1m1s"},
      {1500us, "1.5ms"},
      {2us, "2µs"},
      {7ns, "7ns"},
      {std::chrono::nanoseconds::max(), "2562047h47m16.854775807s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count();
}

}  // namespace
}  // namespace norvessa::server
