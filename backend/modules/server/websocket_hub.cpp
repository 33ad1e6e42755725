#include "modules/server/websocket_hub.h"

#include <exception>

#include "core/base/log.h"

namespace norvessa::server {

bool ClientQueue::Offer(Frame frame) {
  {
    std::lock_guard lock(mu_);
    if (closed_ || frames_.size() >= capacity_) return false;
    frames_.push_back(std::move(frame));
  }
  ready_.notify_one();
  return true;
}

void ClientQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  ready_.notify_all();
}

ClientQueue::Next ClientQueue::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  ready_.wait_until(lock, deadline, [&] { return closed_ || !frames_.empty(); });
  Next next;
  // Frames already queued go out before the close frame.
  if (!frames_.empty()) {
    next.frame = std::move(frames_.front());
    frames_.pop_front();
  } else if (closed_) {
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

void Hub::Broadcast(const broadcast::Event& event) {
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mu_);
    hook = on_local_write_;
  }
  if (hook) hook();
  auto frame = Serialised(broadcast::ToMessage(event), "event");
  if (!frame) return;
  std::shared_lock lock(mu_);
  for (const auto& [client, _] : clients_) {
    if (!client->send.Offer(*frame)) {
      LOG("websocket: dropping broadcast for slow client: employee={}", client->employee.Username);
    }
  }
}

void Hub::BroadcastAlert(const broadcast::Alert& alert) {
  auto frame = Serialised(broadcast::Message{alert.Type, alert.Data}, "alert");
  if (!frame) return;
  std::shared_lock lock(mu_);
  for (const auto& [client, _] : clients_) {
    if (!alert.Role.empty() && alert.Role != client->employee.Role) continue;
    if (!client->send.Offer(*frame)) {
      LOG("websocket: dropping broadcast alert for slow client: employee={}",
          client->employee.Username);
    }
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
  BroadcastPresence(total);
}

void Hub::Unregister(const std::shared_ptr<WsClient>& client) {
  int total;
  {
    std::unique_lock lock(mu_);
    auto it = clients_.find(client);
    if (it == clients_.end()) return;
    clients_.erase(it);
    client->send.Close();
    total = static_cast<int>(clients_.size());
  }
  LOG("websocket: webSocket client disconnected: employee={}, total={}", client->employee.Username,
      total);
  BroadcastPresence(total);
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
  std::shared_lock lock(mu_);
  for (const auto& [client, _] : clients_) client->send.Offer(frame);
}

}  // namespace norvessa::server
