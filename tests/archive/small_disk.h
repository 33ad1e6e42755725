#pragma once

// Runs a piece of a test on a small tmpfs of its own, to see what a full disk does. The
// tmpfs is mounted in a private mount namespace of a child process, so nothing outside the
// test sees it and it disappears with the child.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace norvessa::testing {

struct SmallDiskOutcome {
  bool available = false;  // false: no mount namespace here (not root); the caller skips
  bool passed = false;
  std::string report;  // what the child wrote: the reason of a failure
};

// Calls `body` in a child process with the path of an empty tmpfs of `bytes` bytes. The
// body returns an empty text when its checks passed, else what went wrong.
inline SmallDiskOutcome RunOnSmallDisk(uint64_t bytes,
                                       const std::function<std::string(const std::string&)>& body) {
  SmallDiskOutcome outcome;
  int fds[2];
  if (::pipe(fds) != 0) return outcome;
  const pid_t pid = ::fork();
  if (pid < 0) return outcome;
  if (pid == 0) {
    ::close(fds[0]);
    auto finish = [&](int code, const std::string& text) {
      (void)!::write(fds[1], text.data(), text.size());
      ::_exit(code);
    };
    if (::unshare(CLONE_NEWNS) != 0) finish(77, std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      finish(77, std::strerror(errno));
    }
    char dir[] = "/tmp/nv-small-disk-XXXXXX";
    if (::mkdtemp(dir) == nullptr) finish(77, std::strerror(errno));
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", dir, "tmpfs", 0, options.c_str()) != 0) {
      const std::string reason = std::strerror(errno);
      ::rmdir(dir);
      finish(77, reason);
    }
    std::string report;
    try {
      report = body(dir);
    } catch (const std::exception& e) {
      report = std::string("exception: ") + e.what();
    }
    ::umount(dir);
    ::rmdir(dir);
    finish(report.empty() ? 0 : 1, report);
  }
  ::close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) outcome.report.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.available = code != 77;
  outcome.passed = code == 0;
  if (code == -1) outcome.report += " (child died)";
  return outcome;
}

}  // namespace norvessa::testing
