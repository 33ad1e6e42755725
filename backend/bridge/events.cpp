#include "bridge/events.h"

#include <utility>

#include "bridge/protocol.h"

namespace norvessa::bridge {

void EventEmitter::SetSink(Sink sink) {
  std::lock_guard lock(mu_);
  sink_ = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

void EventEmitter::SetReady(bool ready) {
  std::lock_guard lock(mu_);
  ready_ = ready;
}

bool EventEmitter::ready() const {
  std::lock_guard lock(mu_);
  return ready_;
}

void EventEmitter::Emit(std::string_view event, const Json& data) { Send(event, &data); }

void EventEmitter::Emit(std::string_view event) { Send(event, nullptr); }

void EventEmitter::Send(std::string_view event, const Json* data) {
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard lock(mu_);
    if (!ready_) return;
    sink = sink_;
  }
  // Called outside the lock: a sink may take its own locks, and a slow one must not hold
  // up emitters on other threads.
  if (sink) (*sink)(EncodeEvent(event, data));
}

}  // namespace norvessa::bridge
