#pragma once

// A Broadcaster for tests of routes and services: keeps what was announced, in order.

#include <mutex>
#include <vector>

#include "core/broadcast/broadcast.h"

namespace norvessa::broadcast::testing {

class RecordingBroadcaster final : public Broadcaster {
 public:
  void Broadcast(const Event& event) override {
    std::lock_guard lock(mu_);
    events_.push_back(event);
  }
  void BroadcastAlert(const Alert& alert) override {
    std::lock_guard lock(mu_);
    alerts_.push_back(alert);
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<Alert> alerts() const {
    std::lock_guard lock(mu_);
    return alerts_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
    alerts_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::vector<Alert> alerts_;
};

}  // namespace norvessa::broadcast::testing
