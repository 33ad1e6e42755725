// The pairing request's body and the clock window.

#include "modules/server/handshake_request.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "core/base/log.h"

namespace norvessa::server {
namespace {

using std::chrono::nanoseconds;

// |now - timestamp|, saturated at the largest representable duration.
nanoseconds ClockDifference(TimePoint now, std::int64_t timestamp) {
  constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;
  std::int64_t now_ns = std::chrono::duration_cast<nanoseconds>(now.time_since_epoch()).count();
  std::int64_t now_s = now_ns / 1'000'000'000;
  std::int64_t frac = now_ns % 1'000'000'000;
  // Whole seconds first, in unsigned arithmetic, so no pair of int64 values overflows.
  std::uint64_t whole =
      now_s >= timestamp
          ? static_cast<std::uint64_t>(now_s) - static_cast<std::uint64_t>(timestamp)
          : static_cast<std::uint64_t>(timestamp) - static_cast<std::uint64_t>(now_s);
  if (whole >= static_cast<std::uint64_t>(kMaxSeconds)) return nanoseconds::max();
  std::int64_t diff = static_cast<std::int64_t>(whole) * 1'000'000'000;
  // The fraction of now lies on the far side of the timestamp when now is ahead.
  diff = now_s >= timestamp ? diff + frac : diff - frac;
  return nanoseconds(diff < 0 ? -diff : diff);
}

nanoseconds RoundToSecond(nanoseconds d) {
  if (d > nanoseconds::max() - std::chrono::milliseconds(500)) {
    return std::chrono::duration_cast<std::chrono::seconds>(d);
  }
  return std::chrono::duration_cast<std::chrono::seconds>(d + std::chrono::milliseconds(500));
}

}  // namespace

std::string FormatDuration(nanoseconds d) {
  std::uint64_t u = d.count() < 0 ? 0 - static_cast<std::uint64_t>(d.count())
                                  : static_cast<std::uint64_t>(d.count());
  std::string sign = d.count() < 0 ? "-" : "";
  if (u == 0) return "0s";
  auto frac = [](std::uint64_t v, int digits) {
    std::string f(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
      f[static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    while (!f.empty() && f.back() == '0') f.pop_back();
    return f.empty() ? std::string() : "." + f;
  };
  if (u < 1'000'000'000) {
    // Below a second the unit follows the size: ns, µs or ms.
    if (u < 1'000) return fmt::format("{}{}ns", sign, u);
    if (u < 1'000'000) return fmt::format("{}{}{}µs", sign, u / 1'000, frac(u % 1'000, 3));
    return fmt::format("{}{}{}ms", sign, u / 1'000'000, frac(u % 1'000'000, 6));
  }
  std::string seconds = fmt::format("{}{}s", (u / 1'000'000'000) % 60, frac(u % 1'000'000'000, 9));
  std::uint64_t minutes = u / 1'000'000'000 / 60;
  if (minutes == 0) return sign + seconds;
  if (minutes < 60) return fmt::format("{}{}m{}", sign, minutes, seconds);
  return fmt::format("{}{}h{}m{}", sign, minutes / 60, minutes % 60, seconds);
}

HandshakeRequest ReadHandshakeRequest(std::string_view body, TimePoint now) {
  HandshakeRequest out;
  auto payload = jsonrec::ParseJson<deviceauth::HandshakePayload>(body);
  if (!payload) {
    out.status = 400;
    out.error = "Invalid request: " + payload.error().message;
    return out;
  }
  out.payload = std::move(*payload);
  nanoseconds diff = ClockDifference(now, out.payload.Timestamp);
  if (diff > kHandshakeWindow) {
    LOG("server: handshake rejected: clocks are {} apart (tolerance {})", FormatDuration(diff),
        FormatDuration(kHandshakeWindow));
    out.status = 401;
    out.error = fmt::format(
        "Handshake expired -- devices' clocks are {} apart, check that both are in sync",
        FormatDuration(RoundToSecond(diff)));
  }
  return out;
}

}  // namespace norvessa::server
