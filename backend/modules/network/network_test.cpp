#include "modules/network/network.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/testing/scoped_tz.h"

namespace norvessa::network {
namespace {

TEST(SubnetHostsOf, AllOtherAddressesOfTheSlash24InOrder) {
  auto hosts = SubnetHostsOf("192.168.1.37");
  ASSERT_TRUE(hosts) << hosts.error().message;
  ASSERT_EQ(hosts->size(), 253u);
  EXPECT_EQ(hosts->front(), "192.168.1.1");
  EXPECT_EQ(hosts->back(), "192.168.1.254");
  EXPECT_EQ((*hosts)[35], "192.168.1.36");
  EXPECT_EQ((*hosts)[36], "192.168.1.38");
  EXPECT_EQ(std::count(hosts->begin(), hosts->end(), "192.168.1.37"), 0);
}

TEST(SubnetHostsOf, EdgeAddressesOfTheStation) {
  // A station on .0 or .255 of its /24 leaves nothing out but those, which are never probed.
  for (const char* own : {"10.0.5.0", "10.0.5.255"}) {
    auto hosts = SubnetHostsOf(own);
    ASSERT_TRUE(hosts) << own;
    EXPECT_EQ(hosts->size(), 254u) << own;
  }
  auto mapped = SubnetHostsOf("::ffff:10.0.5.9");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->front(), "10.0.5.1");
  EXPECT_EQ(mapped->size(), 253u);
}

TEST(SubnetHostsOf, RefusesWhatIsNoLanAddress) {
  struct Case {
    const char* ip;
    const char* error;
  };
  const Case cases[] = {
      {"127.0.0.1", "could not determine a real LAN IP"},
      {"127.3.2.1", "could not determine a real LAN IP"},
      {"::1", "could not determine a real LAN IP"},
      {"", "could not determine a real LAN IP"},
      {"not an address", "could not determine a real LAN IP"},
      {"192.168.1", "could not determine a real LAN IP"},
      {"fe80::1", "local IP is not IPv4: fe80::1"},
      {"2001:db8::7", "local IP is not IPv4: 2001:db8::7"},
  };
  for (const auto& c : cases) {
    auto hosts = SubnetHostsOf(c.ip);
    ASSERT_FALSE(hosts) << c.ip;
    EXPECT_EQ(hosts.error().message, c.error) << c.ip;
  }
}

TEST(DiscoveryService, NetworkInfoInUtcWholeSeconds) {
  testing::ScopedTz tz("Africa/Algiers");  // +01:00, to show the time is not local
  auto clock = std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} +
                                           std::chrono::hours(14) + std::chrono::minutes(7) +
                                           std::chrono::milliseconds(9'870));
  DiscoveryService service(clock, [] { return std::string("10.231.0.2"); });
  NetworkInfo info = service.GetCurrentNetworkInfo();
  EXPECT_EQ(info.LocalIP, "10.231.0.2");
  EXPECT_EQ(info.Timestamp, "2026-03-05T14:07:09Z");
  EXPECT_EQ(jsonrec::ToJson(info).dump(),
            R"({"local_ip":"10.231.0.2","timestamp":"2026-03-05T14:07:09Z"})");
}

}  // namespace
}  // namespace norvessa::network
