#pragma once

// Support's live channel to the stations: GET /v1/clinics/support/live, once the device
// check has passed, becomes a WebSocket on which the service pushes what support does in
// the account's conversation (a reply, a request for logs, the closing). One channel per
// installation: a new one replaces, and closes, the one before. The service pings each
// channel at an interval and reads nothing from it but control frames; a data frame over
// 64 KiB closes it.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/json_record.h"
#include "core/http/http.h"

namespace norvessa::cloud {

inline constexpr std::string_view kLivePath = "/v1/clinics/support/live";
inline constexpr std::chrono::seconds kLivePingInterval{25};
inline constexpr std::size_t kMaxLiveClientFrameBytes = 64 * 1024;
// A frame to a station that does not take it within this long closes its channel.
inline constexpr std::chrono::seconds kLiveWriteWait{10};

// "25s", "500ms", or a whole number of seconds; 0 turns the pings off.
Result<std::chrono::milliseconds> ParseLivePingInterval(std::string_view text);

class LiveChannel;

class SupportLive : public std::enable_shared_from_this<SupportLive> {
 public:
  explicit SupportLive(std::chrono::milliseconds ping_interval) : ping_interval_(ping_interval) {}

  // The route's handler: the connection is taken over once the answer is decided.
  http::Handler Handler();
  // To every open channel of the account, in the order pushed.
  void Push(const std::string& account_id, const Json& event);
  // Closes every channel; later upgrades are closed at once.
  void Shutdown();

  // Internal to the channels.
  std::chrono::milliseconds ping_interval() const { return ping_interval_; }
  void Register(const std::shared_ptr<LiveChannel>& channel);
  void Unregister(const LiveChannel* channel);

 private:
  using Key = std::pair<std::string, std::string>;  // account, installation

  const std::chrono::milliseconds ping_interval_;
  std::mutex mu_;
  bool shut_down_ = false;
  std::map<Key, std::weak_ptr<LiveChannel>> channels_;
};

}  // namespace norvessa::cloud
