#pragma once

// The live channel: one WebSocket to the cloud service's support endpoint, opened with the
// signed headers of a REST request, on which the service pushes new messages, requests for
// logs and the closing of the conversation. The station sends nothing on it but its pongs.
// Only wss:// is opened, and no proxy is used.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/support/client.h"

namespace norvessa::support {

inline constexpr std::string_view kLivePath = "/v1/clinics/support/live";
inline constexpr std::string_view kLiveRefusedText =
    "Norvessa's server didn't accept the live connection";
inline constexpr std::string_view kLiveNonHttpsText =
    "refusing to connect over a non-HTTPS server URL";
inline constexpr std::string_view kLiveTooLargeText = "a live message over 1 MiB was refused";

inline constexpr std::chrono::milliseconds kFirstLiveWait{2'000};
inline constexpr std::chrono::milliseconds kLongestLiveWait{60'000};

// The channel's limits. The program keeps the defaults; tests shorten the read wait.
struct LiveOptions {
  std::chrono::milliseconds open_limit{45'000};  // the whole opening handshake
  // Without a ping for this long, the channel ends; only pings move it.
  std::chrono::milliseconds read_wait{60'000};
  std::chrono::milliseconds pong_limit{10'000};  // each pong must be written by then
  std::size_t max_message_bytes = 1u << 20;
};

// One message of the channel.
struct LiveEvent {
  std::string type;
  std::optional<Message> message;
  std::string conversation_id;
  NV_JSON_FIELDS(LiveEvent, NV_FIELD("type", type), NV_FIELD_OMITEMPTY("message", message),
                 NV_FIELD_OMITEMPTY("conversationId", conversation_id))
};

// parseLiveEvent: the message decoded, or why it does not decode.
Result<LiveEvent> ParseLiveEvent(std::string_view bytes);
// nextWait: twice the wait, at most 60 seconds.
std::chrono::milliseconds NextWait(std::chrono::milliseconds wait);
// The read ended on a message over the limit (the one read failure that is logged).
bool IsLiveTooLarge(const Error& e);

// What the loop's waits run on.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  // True once `wait` has passed; false as soon as `stop` is requested.
  virtual bool Sleep(std::stop_token stop, std::chrono::milliseconds wait) = 0;
};

// The machine's steady time.
class SteadyWaitClock final : public WaitClock {
 public:
  bool Sleep(std::stop_token stop, std::chrono::milliseconds wait) override;
};

// For tests: time passes only when Advance moves it. Every wait asked for is kept.
class ManualWaitClock final : public WaitClock {
 public:
  bool Sleep(std::stop_token stop, std::chrono::milliseconds wait) override;
  void Advance(std::chrono::milliseconds by);
  std::chrono::milliseconds Now() const;
  std::vector<std::chrono::milliseconds> Waits() const;
  // Blocks until `count` waits have been asked for (or `limit` of real time has passed).
  bool AwaitWaits(std::size_t count, std::chrono::milliseconds limit) const;
  // Whether a wait is pending now.
  bool Sleeping() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  std::chrono::milliseconds now_{0};
  std::vector<std::chrono::milliseconds> waits_;
  int sleeping_ = 0;
};

class LiveConnection {
 public:
  virtual ~LiveConnection() = default;
  // readLive: reads until the connection fails (a missed ping deadline, the service's
  // close, the network, a message over the limit, the stop); each message goes to
  // `on_message` as it arrives. The failure is returned.
  virtual Status Read(std::stop_token stop,
                      const std::function<void(std::string_view)>& on_message) = 0;
  virtual void Close() = 0;
};

}  // namespace norvessa::support
