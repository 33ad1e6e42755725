// Station pairing on the server: the clock window, the replay memory, the account and the
// proof that the station knows the clinic's API key, then the sealed station token.

#include <cstdint>
#include <limits>

#include "core/base/log.h"
#include "modules/server/server.h"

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

bool Server::recordHandshakeNonce(const std::string& nonce) {
  std::lock_guard lock(handshake_mu_);
  TimePoint now = options_.clock->Now();
  std::erase_if(seen_handshakes_,
                [&](const auto& entry) { return now - entry.second > kHandshakeWindow; });
  return seen_handshakes_.emplace(nonce, now).second;
}

void Server::handleHandshake(http::Context& c) {
  auto payload = jsonrec::ParseJson<deviceauth::HandshakePayload>(c.request().body);
  if (!payload) {
    c.AbortWithError(400, "Invalid request: " + payload.error().message);
    return;
  }

  nanoseconds diff = ClockDifference(options_.clock->Now(), payload->Timestamp);
  if (diff > kHandshakeWindow) {
    LOG("server: handshake rejected: clocks are {} apart (tolerance {})", FormatDuration(diff),
        FormatDuration(kHandshakeWindow));
    c.AbortWithError(
        401, fmt::format("Handshake expired -- devices' clocks are {} apart, check that both are "
                         "in sync",
                         FormatDuration(RoundToSecond(diff))));
    return;
  }

  if (!recordHandshakeNonce(payload->Nonce)) {
    c.AbortWithError(401, "Handshake already used");
    return;
  }

  auto own = device_->Credentials();
  if (!own || own->AccountID != payload->Account.AccountID) {
    c.AbortWithError(401, "Account ID mismatch");
    return;
  }

  // The account id is no secret (it travels in query strings, /whoami answers it): only
  // knowledge of the clinic's API key earns a station token.
  if (auto proof = device_->CheckPairingProof(*payload); !proof) {
    c.AbortWithError(401, "Failed to complete handshake: " + proof.error().message);
    return;
  }

  std::string certificate;
  {
    std::shared_lock lock(mu_);
    certificate = cert_der_;
  }
  auto reply = device_->HandleIncomingHandshake(*payload, certificate);
  if (!reply) {
    c.AbortWithError(401, "Failed to complete handshake: " + reply.error().message);
    return;
  }
  ServerResponse answer;
  answer.Success = true;
  answer.Data = jsonrec::ToJson(*reply);
  c.JSON(200, answer.ToJson());
}

}  // namespace norvessa::server
