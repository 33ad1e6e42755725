#pragma once

// The client's events through the bridge to the interface: "ws:message" carries the
// frame's text as its payload, "ws:close" none.

#include "bridge/events.h"
#include "modules/wsclient/ws_client.h"

namespace norvessa::wsclient {

class BridgeEvents final : public EventContext {
 public:
  explicit BridgeEvents(bridge::EventEmitter& emitter) : emitter_(emitter) {}
  void Emit(std::string_view event, const std::vector<std::string>& args) override {
    if (args.empty()) {
      emitter_.Emit(event);
    } else {
      emitter_.Emit(event, Json(args.front()));
    }
  }

 private:
  bridge::EventEmitter& emitter_;
};

}  // namespace norvessa::wsclient
