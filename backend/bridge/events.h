#pragma once

// Events from the backend to the interface. Services hold the emitter and call Emit from
// any thread; what is emitted before the interface can hear it (before start-up has
// completed, or while no transport is attached) is dropped, not queued.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/json_record.h"

namespace norvessa::bridge {

class EventEmitter {
 public:
  using Sink = std::function<void(std::string frame)>;

  // The transport's way out; an empty sink detaches it.
  void SetSink(Sink sink);
  // Marks start-up as completed (or not): only then do events leave.
  void SetReady(bool ready);
  bool ready() const;

  // An event with one payload value.
  void Emit(std::string_view event, const Json& data);
  // An event without a payload ("data" left out).
  void Emit(std::string_view event);

 private:
  void Send(std::string_view event, const Json* data);

  mutable std::mutex mu_;
  std::shared_ptr<Sink> sink_;
  bool ready_ = false;
};

}  // namespace norvessa::bridge
