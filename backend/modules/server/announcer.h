#pragma once

#include <string>

namespace norvessa::server {

// The network announcement of a running server. The real one (DiscoveryBroadcaster)
// multicasts; tests and benchmarks use DisabledAnnouncer.
class Announcer {
 public:
  virtual ~Announcer() = default;
  virtual void Start(int port, const std::string& host) = 0;
  virtual void Stop() = 0;
};

class DisabledAnnouncer final : public Announcer {
 public:
  void Start(int, const std::string&) override {}
  void Stop() override {}
};

}  // namespace norvessa::server
