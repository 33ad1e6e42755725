#pragma once

// The vocabulary of live updates: what a write announces, what a role-targeted alert
// carries, and the one frame shape that goes on the wire to every station.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_record.h"

namespace norvessa::broadcast {

inline constexpr std::string_view kUpsert = "upsert";
inline constexpr std::string_view kDelete = "delete";

// A changed record. Never serialised itself: ToMessage makes its frame.
struct Event {
  std::string Entity;     // snake case, as the interface knows it ("patient", "role_nav_access")
  std::string Operation;  // "upsert" or "delete"
  std::string UUID;       // the changed record (for "role_nav_access", the role name)
  Json Data;              // the record after the change; ignored for "delete"
};

// A message for every authenticated socket, or only those of one role.
struct Alert {
  std::string Type;  // the message type itself ("notification:new", "call_next_patient")
  Json Data;
  std::string Role;  // empty: everybody
};

struct Message {
  std::string Type;
  Json Data;  // null when absent

  NV_JSON_FIELDS(Message, NV_FIELD("type", Type), NV_FIELD("data", Data))
};

// "entity:operation"; a delete carries only the uuid, whatever Data held.
Message ToMessage(const Event& event);

// The frame text of a message: one JSON object with "type" and "data".
std::string Serialise(const Message& message);

// Implemented by the server's hub; every domain's routes receive it from the registry.
class Broadcaster {
 public:
  virtual ~Broadcaster() = default;
  virtual void Broadcast(const Event& event) = 0;
  virtual void BroadcastAlert(const Alert& alert) = 0;
  // The account changed in a way that can end its sessions (a new role or password, a
  // deactivation): the hub judges that employee's live sockets again at once, before the
  // change is announced. Other broadcasters have no sessions.
  virtual void AccountChanged(std::string_view employee_uuid) { (void)employee_uuid; }
};

}  // namespace norvessa::broadcast
