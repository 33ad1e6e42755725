#pragma once

#include <string>

namespace norvessa::network {

// The station's LAN address: the source address the system would use towards a public
// IPv4 address. A UDP connect() only picks the route; nothing is sent. "127.0.0.1" when
// there is no route.
std::string GetLocalIP();

}  // namespace norvessa::network
