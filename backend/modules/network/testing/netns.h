#pragma once

// Test support: network namespaces made by a test, so anything that multicasts or probes
// runs there and never on this machine's own interfaces. Needs root and iproute2; callers
// skip with Namespaces::Unavailable() as the reason.

#include <functional>
#include <string>
#include <vector>

namespace norvessa::network::testing {

// Runs a shell command quietly; true when it succeeded.
bool Sh(const std::string& command);

// Namespaces named after this process (so parallel runs never meet), removed again in the
// destructor.
class Namespaces {
 public:
  explicit Namespaces(std::string tag = "nv") : tag_(std::move(tag)) {}
  ~Namespaces();
  Namespaces(const Namespaces&) = delete;
  Namespaces& operator=(const Namespaces&) = delete;

  // Why namespaces cannot be made here, or empty when they can.
  static std::string Unavailable();

  // A new namespace with `lo` up; empty when it could not be made.
  std::string Add(const std::string& suffix);

  // `ip -n <ns> <args>`.
  static bool Ip(const std::string& ns, const std::string& args);

 private:
  std::string tag_;
  std::vector<std::string> names_;
};

// Two namespaces joined by a veth pair named veth0 on both sides: <prefix>.1/24 in `a`,
// <prefix>.2/24 in `b`, and a default route over veth0 in each (without one the station's
// LAN address is 127.0.0.1).
bool VethPair(Namespaces& nss, std::string& a, std::string& b,
              const std::string& prefix = "10.231.0");

// Runs `fn` on a thread that has entered namespace `ns` (setns acts on the calling thread
// alone; sockets it opens and threads it starts belong to the namespace); false, and `fn`
// not run, when the thread could not enter it.
bool InNamespace(const std::string& ns, const std::function<void()>& fn);

}  // namespace norvessa::network::testing
