#include "modules/network/network.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "core/base/time_text.h"

namespace norvessa::network {

std::string GetLocalIP() {
  constexpr const char* kFallback = "127.0.0.1";
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kFallback;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(80);
  ::inet_pton(AF_INET, "8.8.8.8", &target.sin_addr);
  std::string out = kFallback;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr) {
      out = text;
    }
  }
  ::close(fd);
  return out;
}

Result<std::vector<std::string>> SubnetHostsOf(std::string_view local_ip) {
  const std::string text(local_ip);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) != 1) {
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1 || IN6_IS_ADDR_LOOPBACK(&v6)) {
      return Fail(MakeError("could not determine a real LAN IP", ErrorKind::kInvalidInput));
    }
    // An IPv4 address written in IPv6 form is still the station's IPv4 address.
    if (!IN6_IS_ADDR_V4MAPPED(&v6)) {
      return Fail(MakeError("local IP is not IPv4: " + text, ErrorKind::kInvalidInput));
    }
    std::memcpy(&v4, &v6.s6_addr[12], 4);
  }
  const uint32_t own = ntohl(v4.s_addr);
  if ((own >> 24) == 127) {
    return Fail(MakeError("could not determine a real LAN IP", ErrorKind::kInvalidInput));
  }
  const uint32_t base = own & 0xFFFFFF00u;
  std::vector<std::string> hosts;
  hosts.reserve(253);
  for (uint32_t last = 1; last <= 254; ++last) {
    const uint32_t host = base | last;
    if (host == own) continue;
    hosts.push_back(fmt::format("{}.{}.{}.{}", host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF,
                                host & 0xFF));
  }
  return hosts;
}

Result<std::vector<std::string>> GetLocalSubnetHosts() { return SubnetHostsOf(GetLocalIP()); }

DiscoveryService::DiscoveryService(std::shared_ptr<const Clock> clock,
                                   std::function<std::string()> local_ip)
    : clock_(clock ? std::move(clock) : SystemClock::Shared()),
      local_ip_(local_ip ? std::move(local_ip) : GetLocalIP) {}

NetworkInfo DiscoveryService::GetCurrentNetworkInfo() const {
  NetworkInfo info;
  info.LocalIP = local_ip_();
  info.Timestamp =
      FormatRfc3339Nano(std::chrono::floor<std::chrono::seconds>(clock_->Now()), /*local=*/false);
  return info;
}

}  // namespace norvessa::network
