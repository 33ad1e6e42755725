#pragma once

// One running instance per machine. The first start holds an exclusive lock on a
// machine-wide lock file for the life of the process; a later start finds the lock taken,
// tells the running instance to show its window (a connection to 127.0.0.1:47391 that
// sends "show") and ends. The restart helper lets the program restart itself: it waits for
// the old process to end and starts the program afresh.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace norvessa::singleinstance {

inline constexpr char kLockFileName[] = "norvessa-desktopapp-singleinstance.lock";
inline constexpr std::uint16_t kPort = 47391;
inline constexpr char kShowMessage[] = "show";
inline constexpr std::chrono::milliseconds kConnectTimeout{500};
inline constexpr char kRestartFlag[] = "--norvessa-restart-after-parent";
inline constexpr std::chrono::milliseconds kParentWait{30000};

struct Options {
  // The lock is machine-wide: it lives in /tmp, not in a per-user folder.
  std::filesystem::path lock_path = std::filesystem::path("/tmp") / kLockFileName;
  std::uint16_t port = kPort;
  // The program the restart helper starts; empty means the running executable.
  std::filesystem::path executable;
  std::chrono::milliseconds parent_wait = kParentWait;
};

// True when this process may run. When another process holds the lock, notifies it and
// returns false, whatever the notification's outcome. Any other failure to take the lock
// lets the program run. The lock stays held until the process ends; its descriptor is
// close-on-exec, so the restart helper and a relaunched program do not inherit it.
bool AcquireOrNotify(const Options& options = {});

// Sends "show" to the running instance; returns silently when nobody listens.
void NotifyExistingInstance(const Options& options = {});

// Starts a named background task: the guarded task runner in the program.
using TaskStarter = std::function<void(std::string name, std::function<void()> body)>;

// The second-instance listener. Every accepted connection, whatever it carries, runs the
// show action once. Closing the listener ends its loop.
class Listener {
 public:
  ~Listener();
  void Close();

 private:
  friend std::shared_ptr<Listener> Listen(std::function<void()>, const TaskStarter&,
                                          const Options&);
  explicit Listener(int fd) : fd_(fd) {}
  void Serve(const std::function<void()>& show);
  std::atomic<int> fd_;
};

// Starts the task "second-instance listener" when the address can be bound; returns null
// (no listener, silently) when it cannot, e.g. because the port is taken.
std::shared_ptr<Listener> Listen(std::function<void()> show, const TaskStarter& start,
                                 const Options& options = {});

// Starts a helper copy of the executable with the restart flag and this process's id.
Status StartRestartHelper(const Options& options = {});

// Waits until the process whose decimal id is `pid_text` ends, at most `limit`. A text
// that is not a process id, or a process already gone, means no wait.
void WaitForParent(const std::string& pid_text, std::chrono::milliseconds limit);

// The helper's whole job: when the command line is exactly (program, restart flag, pid),
// waits for that process to end (at most 30 s), relaunches the program without arguments
// and returns true. Otherwise returns false and the process starts normally.
bool RunRestartHelperIfRequested(const std::vector<std::string>& argv, const Options& options = {});

}  // namespace norvessa::singleinstance
