#include "core/broadcast/broadcast.h"

namespace norvessa::broadcast {

Message ToMessage(const Event& event) {
  Message m;
  m.Type = event.Entity + ":" + event.Operation;
  if (event.Operation == kDelete) {
    m.Data = Json::object();
    m.Data["uuid"] = event.UUID;
  } else {
    m.Data = event.Data;
  }
  return m;
}

std::string Serialise(const Message& message) { return jsonrec::ToJson(message).dump(); }

}  // namespace norvessa::broadcast
