#include "modules/api/trusted_origins.h"

#include <strings.h>

#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

namespace norvessa::api {
namespace {

constexpr std::string_view kLoopbackOrigins[] = {"127.0.0.1", "localhost", "::1"};

std::shared_mutex discovered_mu;
std::set<std::string, std::less<>> discovered_origins;  // at most one: the latest

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Host and port as net.SplitHostPort reads them; the whole text is the host when the
// address has no port.
std::string HostOf(std::string_view address) {
  if (!address.empty() && address.front() == '[') {
    auto close = address.find(']');
    if (close != std::string_view::npos && close + 1 < address.size() &&
        address[close + 1] == ':' && address.find(']', close + 1) == std::string_view::npos &&
        address.find('[', 1) == std::string_view::npos) {
      return std::string(address.substr(1, close - 1));
    }
    return std::string(address);
  }
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos || address.find(':') != colon) return std::string(address);
  return std::string(address.substr(0, colon));
}

}  // namespace

bool IsOriginAllowed(const httpclient::Url& url) {
  if (url.empty()) return false;
  const std::string host = url.Host();
  if (host.empty()) return false;
  for (std::string_view loopback : kLoopbackOrigins) {
    if (EqualFold(host, loopback)) return true;
  }
  std::shared_lock lock(discovered_mu);
  return discovered_origins.contains(host);
}

bool IsOriginAllowed(std::string_view url) {
  auto parsed = httpclient::Url::Parse(url);
  return parsed && IsOriginAllowed(*parsed);
}

void AllowDiscoveredOrigin(std::string_view address) {
  std::string host = HostOf(address);
  if (host.empty()) return;
  std::unique_lock lock(discovered_mu);
  discovered_origins = {std::move(host)};
}

}  // namespace norvessa::api
