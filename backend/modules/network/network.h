#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::network {

// The station's LAN address: the source address the system would use towards a public
// IPv4 address. A UDP connect() only picks the route; nothing is sent. "127.0.0.1" when
// there is no route.
std::string GetLocalIP();

// The other addresses of the /24 around `local_ip` (ending in 1 to 254, ascending, the
// station's own left out). Fails with "could not determine a real LAN IP" for text that is
// no address or a loopback address, and "local IP is not IPv4: <ip>" for an IPv6 address.
Result<std::vector<std::string>> SubnetHostsOf(std::string_view local_ip);

// SubnetHostsOf(GetLocalIP()): without a route off this machine, an error, so nothing is
// scanned.
Result<std::vector<std::string>> GetLocalSubnetHosts();

struct NetworkInfo {
  std::string LocalIP;
  std::string Timestamp;  // UTC, whole seconds: "2026-03-05T14:07:09Z"

  NV_JSON_FIELDS(NetworkInfo, NV_FIELD("local_ip", LocalIP), NV_FIELD("timestamp", Timestamp))
};

// Held by the bound object; carries GetCurrentNetworkInfo.
class DiscoveryService {
 public:
  explicit DiscoveryService(std::shared_ptr<const Clock> clock = SystemClock::Shared(),
                            std::function<std::string()> local_ip = GetLocalIP);

  NetworkInfo GetCurrentNetworkInfo() const;

 private:
  std::shared_ptr<const Clock> clock_;
  std::function<std::string()> local_ip_;
};

}  // namespace norvessa::network
