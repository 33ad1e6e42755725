#pragma once

// The server's side of the live channel: the set of authenticated sockets and the fan-out
// of every announced write and alert to them. Sends never wait: each socket has a queue
// of 16 frames, and a full queue loses that one frame for that one socket.
//
// A socket keeps only the rights its employee still has: it is ended (close code 4001,
// "session ended") once either of its tokens expires, judged at every fan-out and by the
// session timer, and once its employee is deactivated or removed, changes role or
// password, judged when the account changes and by the timer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/broadcast/broadcast.h"
#include "core/middleware/middleware.h"

namespace norvessa::server {

inline constexpr std::size_t kClientQueueSize = 16;

// The frames waiting for one socket's writer. Shared bytes: a message is serialised once
// for every receiver.
class ClientQueue {
 public:
  using Frame = std::shared_ptr<const std::string>;
  explicit ClientQueue(std::size_t capacity = kClientQueueSize) : capacity_(capacity) {}

  // False when full or closed; never waits.
  bool Offer(Frame frame);
  // Ends the writer: it sends its close frame once the queue reports closed. With
  // `discard`, frames still waiting are dropped instead of written first.
  void Close(bool discard = false);

  struct Next {
    Frame frame;          // set: a frame to write
    bool closed = false;  // the queue was closed
    // neither: the deadline passed (the writer's ping tick)
  };
  Next WaitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Frame> frames_;
  std::size_t capacity_;
  bool closed_ = false;
};

// What a socket authenticated with, kept so the hub can tell when its rights end.
struct WsSession {
  std::string station_token;
  std::string employee_token;
  // Unix seconds: the earlier expiry of the two tokens.
  std::int64_t expires_at = std::numeric_limits<std::int64_t>::max();
};

struct WsClient {
  explicit WsClient(middleware::Employee e, WsSession s = {})
      : employee(std::move(e)), session(std::move(s)) {}
  middleware::Employee employee;  // the role as it was when the socket authenticated
  const WsSession session;
  ClientQueue send;
  // Set once the hub ended the socket's session: it receives nothing more and its writer
  // sends the session-end close frame.
  std::atomic<bool> ended{false};
};

// The close frame of a socket whose session ended (its employee's rights changed or a
// token expired); the station logs in or authenticates again.
inline constexpr std::uint16_t kSessionEndedCloseCode = 4001;
inline constexpr std::string_view kSessionEndedReason = "session ended";

class Hub final : public broadcast::Broadcaster {
 public:
  static std::shared_ptr<Hub> NewHub() { return std::make_shared<Hub>(); }

  // Set before the hub is used; called first by every Broadcast, outside the lock, so
  // each announced write wakes the sync engine even with nobody connected.
  void SetOnLocalWrite(std::function<void()> hook);

  void Broadcast(const broadcast::Event& event) override;
  void BroadcastAlert(const broadcast::Alert& alert) override;

  // Judges the sockets of that employee again now (on the caller's thread, which may
  // read the database through the session check).
  void AccountChanged(std::string_view employee_uuid) override;

  // Whether a socket's session still holds: both tokens valid, the employee active, of
  // the same token generation and of the role the socket authenticated with. Set before
  // sockets register; without it only the expiries are judged.
  using SessionCheck = std::function<bool(const WsClient&)>;
  void SetSessionCheck(SessionCheck check);
  // The clock the token expiries are judged by; the system clock by default.
  void SetClock(std::shared_ptr<const Clock> clock);
  // Judges every registered socket (the session timer calls it).
  void CheckSessions();

  void Register(const std::shared_ptr<WsClient>& client);
  // Nothing when not registered; otherwise removes it and closes its queue.
  void Unregister(const std::shared_ptr<WsClient>& client);
  // Unregisters a socket whose rights ended: what it still had queued is dropped and its
  // writer sends the session-end close frame.
  void EndSession(const std::shared_ptr<WsClient>& client);
  int Count() const;

 private:
  void BroadcastPresence(int count);
  // Offers `frame` to every registered socket that `wanted` accepts and whose session has
  // not ended or expired; sockets found expired are ended after the lock is released.
  template <class Wanted, class OnFull>
  void Fanout(const ClientQueue::Frame& frame, Wanted wanted, OnFull on_full);
  // Runs the session check on `clients` (outside the hub's lock) and ends those that fail.
  void Judge(const std::vector<std::shared_ptr<WsClient>>& clients);
  std::int64_t NowSeconds() const;

  mutable std::shared_mutex mu_;
  std::map<std::shared_ptr<WsClient>, bool> clients_;
  // The App may set the hook again while stations write; guards the session check and the
  // clock too.
  mutable std::mutex hook_mu_;
  std::function<void()> on_local_write_;
  SessionCheck session_check_;
  std::shared_ptr<const Clock> clock_ = SystemClock::Shared();
};

}  // namespace norvessa::server
