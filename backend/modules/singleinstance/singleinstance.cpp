#include "modules/singleinstance/singleinstance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

#include "core/base/log.h"
#include "platform/process/process.h"

namespace norvessa::singleinstance {
namespace {

sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

bool AcquireOrNotify(const Options& options) {
  // O_NOFOLLOW: another user could plant a link at the shared name.
  int fd = ::open(options.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return true;
  // Every user's instance must be able to open the same file, whatever our umask.
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) ::fchmod(fd, 0666);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      NotifyExistingInstance(options);
      return false;
    }
    return true;
  }
  // The descriptor is deliberately kept open: the lock lasts as long as the process.
  return true;
}

void NotifyExistingInstance(const Options& options) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  sockaddr_in addr = LoopbackAddress(options.port);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(kConnectTimeout.count()));
    int soerr = 0;
    socklen_t len = sizeof soerr;
    if (n == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0) rc = 0;
  }
  if (rc == 0) {
    [[maybe_unused]] ssize_t w = ::send(fd, kShowMessage, 4, MSG_NOSIGNAL);
  }
  ::close(fd);
}

Listener::~Listener() { Close(); }

void Listener::Close() {
  int fd = fd_;
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // wakes a blocked accept; the loop then ends
}

void Listener::Serve(const std::function<void()>& show) {
  for (;;) {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) continue;
      break;
    }
    ::close(c);
    show();
  }
  ::close(fd_.exchange(-1));
}

std::shared_ptr<Listener> Listen(std::function<void()> show, const TaskStarter& start,
                                 const Options& options) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in addr = LoopbackAddress(options.port);
  // SO_REUSEADDR lets a restarted program take the port while old connections linger in
  // TIME_WAIT; it does not let two listeners share it.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::shared_ptr<Listener> listener(new Listener(fd));
  start("second-instance listener",
        [listener, show = std::move(show)] { listener->Serve(show); });
  return listener;
}

Status StartRestartHelper(const Options& options) {
  std::filesystem::path exe = options.executable;
  if (exe.empty()) {
    NV_ASSIGN_OR_RETURN(exe, platform::ExecutablePath());
  }
  auto pid = platform::SpawnDetached(exe, {kRestartFlag, std::to_string(::getpid())},
                                     exe.parent_path());
  if (!pid) return Fail(pid.error());
  return Ok();
}

namespace {

// Waits for the process to end, at most `limit`. pidfd refers to that exact process, so
// a recycled process id cannot make the helper wait for a stranger.
void WaitForProcess(pid_t pid, std::chrono::milliseconds limit) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;  // already ended, or not ours to watch: no wait
  pollfd p{pidfd, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(pidfd);
}

}  // namespace

void WaitForParent(const std::string& text, std::chrono::milliseconds limit) {
  std::uint32_t pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty() &&
      pid <= static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()) && pid > 0) {
    WaitForProcess(static_cast<pid_t>(pid), limit);
  }
}

bool RunRestartHelperIfRequested(const std::vector<std::string>& argv, const Options& options) {
  if (argv.size() != 3 || argv[1] != kRestartFlag) return false;
  WaitForParent(argv[2], options.parent_wait);

  std::filesystem::path exe = options.executable;
  if (exe.empty()) {
    auto resolved = platform::ExecutablePath();
    if (!resolved) {
      LOG("restart: restart helper: failed to resolve the executable path: {}", resolved.error());
      return true;
    }
    exe = *resolved;
  }
  auto started = platform::SpawnDetached(exe, {}, exe.parent_path());
  if (!started) LOG("restart: restart helper: failed to relaunch Norvessa: {}", started.error());
  return true;
}

}  // namespace norvessa::singleinstance
