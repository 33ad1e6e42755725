#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace norvessa::platform {
namespace {

// A loopback listener opened as many libraries open theirs: without close-on-exec.
int Listen(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 1) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A restarted program listens on the port its predecessor had: a child started while the
// predecessor listened must not keep that port.
TEST(ProcessTest, ADetachedChildKeepsNoListenerOfTheCaller) {
  int listener = Listen(0);
  ASSERT_GE(listener, 0);
  const uint16_t port = PortOf(listener);
  auto child = SpawnDetached("/bin/sleep", {"30"}, "");
  ASSERT_TRUE(child) << child.error().message;
  ::close(listener);
  int again = Listen(port);
  EXPECT_GE(again, 0) << "port " << port << " is still held by the child";
  if (again >= 0) ::close(again);
  ::kill(*child, SIGKILL);
  ::waitpid(*child, nullptr, 0);
}

TEST(ProcessTest, AProgramRunToItsEndSeesOnlyItsStandardDescriptors) {
  int listener = Listen(0);
  ASSERT_GE(listener, 0);
  auto ran = RunWithLimit("/bin/sh", {"-c", "ls /proc/$$/fd"}, std::chrono::seconds(10));
  ::close(listener);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->out, "0\n1\n2\n") << ran->err;
}

}  // namespace
}  // namespace norvessa::platform
