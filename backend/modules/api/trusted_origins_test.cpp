#include "modules/api/trusted_origins.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace norvessa::api {
namespace {

// The discovered destination is process-wide: each test sets the one it needs.
class TrustedOriginsTest : public ::testing::Test {
 protected:
  void SetUp() override { AllowDiscoveredOrigin("203.0.113.250:14678"); }
};

TEST_F(TrustedOriginsTest, LoopbackNamesInAnyCaseWhateverSchemeAndPort) {
  for (const char* url :
       {"https://127.0.0.1:14678/api/v1/x", "https://localhost/x", "https://LOCALHOST:1/",
        "wss://LocalHost:14678/api/v1/ws", "http://[::1]:80/", "ftp://127.0.0.1/",
        "https://evil@127.0.0.1/", "https://127.0.0.1#@evil.example"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(IsOriginAllowed(url));
  }
}

TEST_F(TrustedOriginsTest, EverythingElseIsRefused) {
  for (const char* url : {"", "not a url", "127.0.0.1:14678/x", "https:///", "https://127.0.0.2/",
                          "https://localhost.evil.example/", "https://127.0.0.1@evil.example/",
                          "https://127.0.0.1:14678@evil.example/",
                          "https://localhost:x@evil.example/", "https://evil.example#@127.0.0.1",
                          "https://evil.example?@127.0.0.1", "https://192.168.1.21:14678/"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(IsOriginAllowed(url));
  }
}

TEST_F(TrustedOriginsTest, OnlyTheLatestDiscoveredHostIsAllowed) {
  AllowDiscoveredOrigin("192.168.1.20:14678");
  EXPECT_TRUE(IsOriginAllowed("https://192.168.1.20:14678/api/v1/x"));
  EXPECT_TRUE(IsOriginAllowed("wss://192.168.1.20:9/api/v1/ws"));
  EXPECT_FALSE(IsOriginAllowed("https://192.168.1.21:14678/api/v1/x"));

  AllowDiscoveredOrigin("192.168.1.21:14678");
  EXPECT_TRUE(IsOriginAllowed("https://192.168.1.21:14678/api/v1/x"));
  EXPECT_FALSE(IsOriginAllowed("https://192.168.1.20:14678/api/v1/x"));

  // An address without a host changes nothing.
  AllowDiscoveredOrigin(":14678");
  AllowDiscoveredOrigin("");
  EXPECT_TRUE(IsOriginAllowed("https://192.168.1.21:14678/"));
}

TEST_F(TrustedOriginsTest, DiscoveredAddressForms) {
  struct Case {
    const char* address;
    const char* allowed_url;
  };
  const Case cases[] = {
      {"192.168.1.20", "https://192.168.1.20:14678/"},
      {"server.local:14678", "https://server.local/"},
      {"[fe80::1]:14678", "https://[fe80::1]:14678/"},
      {"fe80::2", "https://[fe80::2]/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    AllowDiscoveredOrigin(c.address);
    EXPECT_TRUE(IsOriginAllowed(c.allowed_url));
  }
  // The discovered host is compared byte for byte, unlike the loopback names.
  AllowDiscoveredOrigin("server.local:14678");
  EXPECT_FALSE(IsOriginAllowed("https://SERVER.local/"));
}

TEST_F(TrustedOriginsTest, ChecksAndUpdatesFromManyThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([i] {
      for (int k = 0; k < 200; ++k) {
        AllowDiscoveredOrigin("10.0.0." + std::to_string(i) + ":14678");
        (void)IsOriginAllowed("https://10.0.0.1/");
      }
    });
  }
  for (auto& t : threads) t.join();
  int allowed = 0;
  for (int i = 0; i < 16; ++i) allowed += IsOriginAllowed("https://10.0.0." + std::to_string(i));
  EXPECT_EQ(allowed, 1);
}

}  // namespace
}  // namespace norvessa::api
