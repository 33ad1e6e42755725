#include "platform/process/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern char** environ;

namespace norvessa::platform {

Result<std::filesystem::path> ExecutablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n < 0) return Fail(ErrnoError("readlink /proc/self/exe", errno));
  buf[n] = '\0';
  return std::filesystem::path(buf);
}

Result<pid_t> SpawnDetached(const std::filesystem::path& program,
                            const std::vector<std::string>& args,
                            const std::filesystem::path& cwd) {
  std::vector<std::string> argv_store;
  argv_store.reserve(args.size() + 1);
  argv_store.push_back(program.string());
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // A new session: the child is not part of the caller's process group, so it survives
  // the caller's exit and is not hit by signals sent to the caller's terminal group.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Fail(ErrnoError(fmt::format("start {}", program.string()), rc));
  return pid;
}

}  // namespace norvessa::platform
