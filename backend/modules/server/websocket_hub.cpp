/*
 * Fans events, alerts and presence counts out to the registered sockets, each message serialised
 * once and its bytes shared by every queue. Fanout walks the set under a shared lock, and sockets
 * it finds expired are ended only after that lock is released. Ending a socket unregisters it,
 * which closes its queue, wakes its writer and sends the new count through Fanout again. One mutex
 * guards the set, another the hook, session check and clock; neither is held while the hook or the
 * check runs.
 */
#include "modules/server/websocket_hub.h"

#include <exception>

#include "core/base/log.h"

namespace norvessa::server {

bool ClientQueue::Offer(Frame frame) {
  {
    std::lock_guard lock(mu_);
    // At a capacity of 16, a queue holding 15 frames takes one more and a queue holding 16
    // refuses.
    if (closed_ || frames_.size() >= capacity_) return false;
    frames_.push_back(std::move(frame));
  }
  ready_.notify_one();
  return true;
}

void ClientQueue::Close(bool discard) {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    if (discard) frames_.clear();
  }
  ready_.notify_all();
}

ClientQueue::Next ClientQueue::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  // The predicate absorbs spurious wakeups and returns at once when a frame or the close came
  // before the wait.
  ready_.wait_until(lock, deadline, [&] { return closed_ || !frames_.empty(); });
  Next next;
  // Frames already queued go out before the close frame.
  if (!frames_.empty()) {
    next.frame = std::move(frames_.front());
    frames_.pop_front();
  } else if (closed_) {
    // Reported only on an empty queue: after three frames and a plain Close, three calls return
    // frames and the fourth returns closed.
    next.closed = true;
  }
  return next;
}

namespace {

std::optional<ClientQueue::Frame> Serialised(const broadcast::Message& message,
                                             std::string_view what) {
  try {
    return std::make_shared<const std::string>(broadcast::Serialise(message));
  } catch (const std::exception& e) {
    LOG("websocket: failed to marshal broadcast {}: {}", what, e.what());
    return std::nullopt;
  }
}

}  // namespace

void Hub::SetOnLocalWrite(std::function<void()> hook) {
  std::lock_guard lock(hook_mu_);
  on_local_write_ = std::move(hook);
}

void Hub::SetSessionCheck(SessionCheck check) {
  std::lock_guard lock(hook_mu_);
  session_check_ = std::move(check);
}

void Hub::SetClock(std::shared_ptr<const Clock> clock) {
  std::lock_guard lock(hook_mu_);
  clock_ = clock ? std::move(clock) : SystemClock::Shared();
}

std::int64_t Hub::NowSeconds() const {
  std::shared_ptr<const Clock> clock;
  {
    std::lock_guard lock(hook_mu_);
    clock = clock_;
  }
  // Whole seconds, fractions cut off: at 1000.9 a token expiring at 1001 still holds.
  return std::chrono::duration_cast<std::chrono::seconds>(clock->Now().time_since_epoch()).count();
}

template <class Wanted, class OnFull>
void Hub::Fanout(const ClientQueue::Frame& frame, Wanted wanted, OnFull on_full) {
  // A token is refused from its expiry second on, as the HTTP checks refuse it.
  const std::int64_t now = NowSeconds();
  // Collected first because ending a socket erases it from the set under the exclusive lock,
  // impossible while this walk holds the shared one.
  std::vector<std::shared_ptr<WsClient>> expired;
  {
    std::shared_lock lock(mu_);
    for (const auto& [client, _] : clients_) {
      if (client->ended.load(std::memory_order_relaxed)) continue;
      if (now >= client->session.expires_at) {
        expired.push_back(client);
        continue;
      }
      if (!wanted(*client)) continue;
      if (!client->send.Offer(frame)) on_full(*client);
    }
  }
  // This re-enters Fanout through the presence count. With A and B expired among five sockets,
  // ending A announces 4, that fan-out finds B and announces 3, and the call for B here then
  // returns at its ended flag.
  for (const auto& client : expired) EndSession(client);
}

void Hub::Broadcast(const broadcast::Event& event) {
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mu_);
    // Copied so the hook runs unlocked and may be replaced meanwhile.
    hook = on_local_write_;
  }
  if (hook) hook();
  auto frame = Serialised(broadcast::ToMessage(event), "event");
  if (!frame) return;
  Fanout(
      *frame, [](const WsClient&) { return true; },
      [](const WsClient& client) {
        LOG("websocket: dropping broadcast for slow client: employee={}", client.employee.Username);
      });
}

void Hub::BroadcastAlert(const broadcast::Alert& alert) {
  auto frame = Serialised(broadcast::Message{alert.Type, alert.Data}, "alert");
  if (!frame) return;
  Fanout(
      *frame,
      [&](const WsClient& client) {
        // An alert without a role goes to everyone.
        return alert.Role.empty() || alert.Role == client.employee.Role;
      },
      [](const WsClient& client) {
        LOG("websocket: dropping broadcast alert for slow client: employee={}",
            client.employee.Username);
      });
}

void Hub::AccountChanged(std::string_view employee_uuid) {
  std::vector<std::shared_ptr<WsClient>> theirs;
  {
    std::shared_lock lock(mu_);
    for (const auto& [client, _] : clients_) {
      if (client->employee.UUID == employee_uuid) theirs.push_back(client);
    }
  }
  Judge(theirs);
}

void Hub::CheckSessions() {
  std::vector<std::shared_ptr<WsClient>> all;
  {
    std::shared_lock lock(mu_);
    for (const auto& [client, _] : clients_) all.push_back(client);
  }
  Judge(all);
}

void Hub::Judge(const std::vector<std::shared_ptr<WsClient>>& clients) {
  if (clients.empty()) return;
  SessionCheck check;
  {
    std::lock_guard lock(hook_mu_);
    check = session_check_;
  }
  const std::int64_t now = NowSeconds();
  for (const auto& client : clients) {
    bool holds = now < client->session.expires_at;
    if (holds && check) {
      try {
        // If this throws, the assignment never happens and holds stays true.
        holds = check(*client);
      } catch (const std::exception& e) {
        // A check that cannot tell keeps the socket; the next one decides.
        LOG("websocket: session check failed: employee={}: {}", client->employee.Username,
            e.what());
      }
    }
    if (!holds) EndSession(client);
  }
}

void Hub::Register(const std::shared_ptr<WsClient>& client) {
  int total;
  {
    std::unique_lock lock(mu_);
    clients_[client] = true;
    total = static_cast<int>(clients_.size());
  }
  LOG("websocket: webSocket client connected: employee={}, total={}", client->employee.Username,
      total);
  // Must follow the unlock, since Fanout locks the set again; the new socket gets this count too.
  BroadcastPresence(total);
}

void Hub::Unregister(const std::shared_ptr<WsClient>& client) {
  int total;
  {
    std::unique_lock lock(mu_);
    auto it = clients_.find(client);
    // The reader also unregisters once its socket closes, so a second call must neither log nor
    // announce again.
    if (it == clients_.end()) return;
    clients_.erase(it);
    client->send.Close(/*discard=*/client->ended.load());
    total = static_cast<int>(clients_.size());
  }
  LOG("websocket: webSocket client disconnected: employee={}, total={}", client->employee.Username,
      total);
  BroadcastPresence(total);
}

void Hub::EndSession(const std::shared_ptr<WsClient>& client) {
  // The exchange lets one caller through, and the flag must be set before Unregister, which reads
  // it to decide whether queued frames are dropped.
  if (client->ended.exchange(true)) return;
  LOG("websocket: session ended, closing socket: employee={}", client->employee.Username);
  Unregister(client);
}

int Hub::Count() const {
  std::shared_lock lock(mu_);
  return static_cast<int>(clients_.size());
}

void Hub::BroadcastPresence(int count) {
  Json data = Json::object();
  data["count"] = count;
  auto frame = std::make_shared<const std::string>(broadcast::Serialise({"presence:count", data}));
  // A full queue silently loses a presence count; the next one corrects it.
  Fanout(
      frame, [](const WsClient&) { return true; }, [](const WsClient&) {});
}

}  // namespace norvessa::server
