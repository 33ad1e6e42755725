#pragma once

// The first check of a pairing request, apart from the server so that it can be exercised
// on its own: the body read as a handshake payload and its time held to the clock window.
// The replay memory, the account and the proof come after, on the server.

#include <chrono>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "modules/deviceauth/manager.h"

namespace norvessa::server {

// How far apart two clocks may be for a pairing request, and how long its nonce is kept.
inline constexpr std::chrono::seconds kHandshakeWindow{300};

// A duration as hours, minutes and seconds with their unit letters, no leading zero units
// and the fraction of the second without trailing zeros ("5m1s", "1h0m7s", "4m59.5s").
std::string FormatDuration(std::chrono::nanoseconds d);

// The payload, or why the request is refused: 400 for a body that is no payload, 401 for
// a time outside the window (the clocks' distance rounded to the second in the text).
struct HandshakeRequest {
  deviceauth::HandshakePayload payload;
  int status = 200;
  std::string error;  // empty when the payload may go on to the remaining checks
};
HandshakeRequest ReadHandshakeRequest(std::string_view body, TimePoint now);

}  // namespace norvessa::server
