#pragma once

// The server's side of the live channel: the set of authenticated sockets and the fan-out
// of every announced write and alert to them. Sends never wait: each socket has a queue
// of 16 frames, and a full queue loses that one frame for that one socket.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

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
  // Ends the writer: it sends its close frame once the queue reports closed.
  void Close();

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

struct WsClient {
  explicit WsClient(middleware::Employee e) : employee(std::move(e)) {}
  middleware::Employee employee;
  ClientQueue send;
};

class Hub final : public broadcast::Broadcaster {
 public:
  static std::shared_ptr<Hub> NewHub() { return std::make_shared<Hub>(); }

  // Set before the hub is used; called first by every Broadcast, outside the lock, so
  // each announced write wakes the sync engine even with nobody connected.
  void SetOnLocalWrite(std::function<void()> hook);

  void Broadcast(const broadcast::Event& event) override;
  void BroadcastAlert(const broadcast::Alert& alert) override;

  void Register(const std::shared_ptr<WsClient>& client);
  // Nothing when not registered; otherwise removes it and closes its queue.
  void Unregister(const std::shared_ptr<WsClient>& client);
  int Count() const;

 private:
  void BroadcastPresence(int count);

  mutable std::shared_mutex mu_;
  std::map<std::shared_ptr<WsClient>, bool> clients_;
  std::mutex hook_mu_;  // the App may set the hook again while stations write
  std::function<void()> on_local_write_;
};

}  // namespace norvessa::server
