#pragma once

// A URL parsed once by libcurl's own parser. Whoever checks a destination and whoever
// sends to it hold the same parsed object, so the two can never read a URL differently
// (user-info, fragments, odd number forms of IPv4 addresses).

#include <string>
#include <string_view>

#include "core/base/error.h"

typedef struct Curl_URL CURLU;

namespace norvessa::httpclient {

class Url {
 public:
  Url() = default;  // empty: refused by every request
  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&& other) noexcept;
  Url& operator=(Url&& other) noexcept;
  ~Url();

  // Any scheme parses ("https", "wss", ...); a URL without one does not.
  static Result<Url> Parse(std::string_view text);

  bool empty() const { return handle_ == nullptr; }
  std::string Scheme() const;
  // The host name without the brackets of an IPv6 address; empty when there is none.
  std::string Host() const;
  // The port as given, else the scheme's default; 0 when neither is known.
  int Port() const;
  // "host:port", with brackets around an IPv6 host: the key of a server address.
  std::string Address() const;
  bool HasUserInfo() const;
  // The whole URL as libcurl writes it back.
  std::string Text() const;

  // A copy without user name and password: requests never carry credentials taken from
  // a URL (libcurl would otherwise turn them into an Authorization header).
  Url WithoutUserInfo() const;

  CURLU* handle() const { return handle_; }

 private:
  explicit Url(CURLU* handle) : handle_(handle) {}
  std::string Part(int part, unsigned flags) const;
  CURLU* handle_ = nullptr;
};

// "host:port" for an address given as "host:port", "host" (port 443), "[v6]:port" or a
// bare IPv6 address; the host in lower case. Empty when the text names no host.
std::string NormalizeAddress(std::string_view address);

// A text escaped for a query value: letters, digits and "-_.~" stay, a blank becomes "+",
// every other byte "%XX" (upper-case hex).
std::string QueryEscape(std::string_view value);

}  // namespace norvessa::httpclient
