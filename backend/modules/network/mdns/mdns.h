#pragma once

// A small multicast DNS responder and browser (a subset of RFC 6762 and RFC 6763) over
// IPv4: enough to announce one service instance and to find instances of a service type.
// Both share UDP port 5353 with any system responder, so no daemon is needed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace norvessa::network::mdns {

inline constexpr std::string_view kMulticastAddress = "224.0.0.251";
inline constexpr uint16_t kMulticastPort = 5353;

// Which interface sends and joins the group. With neither set the system chooses by its
// routes. An index wins over an address when both are set.
struct SocketOptions {
  std::string interface_address;  // IPv4 address of the interface, e.g. "10.231.0.1"
  unsigned interface_index = 0;   // interface index (if_nametoindex)
  // Deliver our own multicast back to this host, so a responder and a browser on the same
  // host see each other.
  bool multicast_loopback = false;
};

// One service instance to announce. Names may be given with or without the trailing dot.
struct ServiceRecord {
  std::string instance;  // "Norvessa Server (0123abcd)"
  std::string service = "_http._tcp";
  std::string domain = "local";
  std::string host;  // "norvessa-0123abcd.local"
  uint16_t port = 0;
  std::vector<std::string> ipv4;  // dotted addresses, at least one
  std::vector<std::string> txt;   // in order, each at most 255 bytes
};

class Responder {
 public:
  explicit Responder(ServiceRecord record, SocketOptions options = {});
  ~Responder();  // stops
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Opens the socket, joins the group, announces twice (one second apart) and answers
  // queries on a thread of its own. Doing nothing when already running.
  Status Start();
  // Says goodbye (the records with TTL 0), closes the socket and joins the thread. Doing
  // nothing when not running.
  void Stop();
  bool Running() const;

  struct State;

 private:
  mutable std::mutex mu_;
  ServiceRecord record_;
  SocketOptions options_;
  std::unique_ptr<State> state_;
};

// One instance found by a browse. `ipv4` is empty when no address record arrived.
struct ServiceEntry {
  std::string instance;  // the instance label, "Norvessa Server (0123abcd)"
  std::string name;      // the full instance name, "Norvessa Server (0123abcd)._http._tcp.local"
  std::string host;      // the SRV target, "norvessa-0123abcd.local"
  std::string ipv4;
  uint16_t port = 0;
  std::vector<std::string> txt;
};

// Entries delivered per browse at most; later instances are ignored.
inline constexpr size_t kMaxBrowseEntries = 64;

// Queries for `service` in `domain` over IPv4 (QU bit not set, so answers come by
// multicast) at the start and again at growing intervals, and collects answers until
// `window` has passed; it always returns by then. Each instance is delivered once, in the
// order its records became complete (service, host and address known), to `on_entry` on
// the calling thread (which must not block long), and instances still incomplete at the
// end follow. Returns every entry delivered.
Result<std::vector<ServiceEntry>> Browse(
    std::string_view service, std::string_view domain, std::chrono::milliseconds window,
    const SocketOptions& options = {},
    const std::function<void(const ServiceEntry&)>& on_entry = {});

}  // namespace norvessa::network::mdns
