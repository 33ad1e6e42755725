#pragma once

// The destinations that any station-side call to the clinic server may reach: the
// loopback names, and the one server found by the latest discovery.

#include <string_view>

#include "modules/httpclient/url.h"

namespace norvessa::api {

// Whether `url` may be reached: its host (no port, no IPv6 brackets) is a loopback name
// (any letter case) or exactly the discovered host. Scheme and port are not looked at.
// A URL that does not parse, or has no host, is refused.
bool IsOriginAllowed(std::string_view url);
// The same check on a parsed URL: callers that then send to it check and send one object.
bool IsOriginAllowed(const httpclient::Url& url);

// Makes the host of `address` ("host:port", or a host alone) the one discovered
// destination; the previous one is no longer allowed. An empty host changes nothing.
void AllowDiscoveredOrigin(std::string_view address);

}  // namespace norvessa::api
