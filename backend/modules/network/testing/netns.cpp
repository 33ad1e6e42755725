#include "modules/network/testing/netns.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace norvessa::network::testing {

bool Sh(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

Namespaces::~Namespaces() {
  for (const auto& n : names_) Sh("ip netns del " + n);
}

std::string Namespaces::Unavailable() {
  if (geteuid() != 0) return "network namespaces need root";
  if (!Sh("ip -V")) return "the ip tool (iproute2) is missing";
  return {};
}

std::string Namespaces::Add(const std::string& suffix) {
  static std::atomic<int> counter{0};
  std::string name = fmt::format("{}-{}-{}-{}", tag_, getpid(), counter++, suffix);
  if (!Sh("ip netns add " + name)) return {};
  names_.push_back(name);
  if (!Ip(name, "link set lo up")) return {};
  return name;
}

bool Namespaces::Ip(const std::string& ns, const std::string& args) {
  return Sh("ip -n " + ns + " " + args);
}

bool VethPair(Namespaces& nss, std::string& a, std::string& b, const std::string& prefix) {
  a = nss.Add("a");
  b = nss.Add("b");
  if (a.empty() || b.empty()) return false;
  if (!Sh(fmt::format("ip link add name veth0 netns {} type veth peer name veth0 netns {}", a,
                      b))) {
    return false;
  }
  const std::pair<std::string, std::string> sides[] = {{a, prefix + ".1/24"},
                                                       {b, prefix + ".2/24"}};
  for (const auto& [ns, address] : sides) {
    if (!Namespaces::Ip(ns, "addr add " + address + " dev veth0") ||
        !Namespaces::Ip(ns, "link set veth0 up") ||
        !Namespaces::Ip(ns, "route add default dev veth0")) {
      return false;
    }
  }
  return true;
}

bool InNamespace(const std::string& ns, const std::function<void()>& fn) {
  bool entered = false;
  std::thread t([&] {
    const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    if (!ok) return;
    entered = true;
    fn();
  });
  t.join();
  return entered;
}

}  // namespace norvessa::network::testing
