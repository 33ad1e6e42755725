#include "modules/httpclient/url.h"

#include <gtest/gtest.h>

namespace norvessa::httpclient {
namespace {

struct UrlCase {
  const char* text;
  const char* host;
  int port;
  const char* address;
  bool user_info;
};

TEST(UrlTest, HostPortAndAddressAreThoseLibcurlConnectsTo) {
  const UrlCase cases[] = {
      {"https://127.0.0.1:14678/api/v1/x", "127.0.0.1", 14678, "127.0.0.1:14678", false},
      {"https://LocalHost/x", "LocalHost", 443, "localhost:443", false},
      {"wss://[::1]:14678/api/v1/ws", "::1", 14678, "[::1]:14678", false},
      {"wss://192.168.1.20/api/v1/ws", "192.168.1.20", 443, "192.168.1.20:443", false},
      {"https://127.0.0.1@evil.example/", "evil.example", 443, "evil.example:443", true},
      {"https://evil@127.0.0.1", "127.0.0.1", 443, "127.0.0.1:443", true},
      {"https://evil.example#@127.0.0.1", "evil.example", 443, "evil.example:443", false},
      {"https://0x7f.1:9/", "127.0.0.1", 9, "127.0.0.1:9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = Url::Parse(c.text);
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->Host(), c.host);
    EXPECT_EQ(url->Port(), c.port);
    EXPECT_EQ(url->Address(), c.address);
    EXPECT_EQ(url->HasUserInfo(), c.user_info);
    EXPECT_FALSE(url->WithoutUserInfo().HasUserInfo());
    EXPECT_EQ(url->WithoutUserInfo().Host(), c.host);
  }
}

TEST(UrlTest, TextsThatDoNotParse) {
  for (const char* text : {"", "127.0.0.1:14678/x", " https://127.0.0.1/", "https://a b/",
                           "https://127.0.0.1:99999/"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Url::Parse(text));
  }
}

TEST(UrlTest, NormalizeAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1:14678", "127.0.0.1:14678"},
      {"Server.Local:14678", "server.local:14678"},
      {"192.168.1.20", "192.168.1.20:443"},
      {"[::1]:14678", "[::1]:14678"},
      {"::1", "[::1]:443"},
      {"", ""},
      {"a@127.0.0.1:1", ""},
      {"127.0.0.1:1/path", ""},
      {"127.0.0.1:1?x", ""},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(NormalizeAddress(in), want);
  }
}

TEST(UrlTest, QueryEscapeKeepsOnlyUnreservedBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"acct-01_x.y~z", "acct-01_x.y~z"},
      {"a b", "a+b"},
      {"a&b=c?d#e/f", "a%26b%3Dc%3Fd%23e%2Ff"},
      {"\xc3\xa9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(QueryEscape(in), want);
  }
}

}  // namespace
}  // namespace norvessa::httpclient
