#include "modules/network/testing/private_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace norvessa::network::testing {
namespace {

std::string EnterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno) +
           " (needs root or CAP_SYS_ADMIN)";
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  int err = errno;
  ::close(fd);
  if (!ok) return std::string("bringing lo up failed: ") + std::strerror(err);
  return {};
}

// Before main, so no thread exists yet: a namespace applies to the calling thread only.
const std::string kNetworkProblem = EnterPrivateNetwork();

}  // namespace

const std::string& PrivateNetworkProblem() { return kNetworkProblem; }

}  // namespace norvessa::network::testing
