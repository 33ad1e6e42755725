/*
 * Moves the test process into its own mount namespace during static initialisation, so programs
 * spawned later inherit the private /tmp. From there the helpers share state only through paths: a
 * started program writes its addresses to an output file, PrintedUrls reads them back, and
 * BridgeCall takes one of them. StopProgramsUnder finds processes by executable path, not by pid,
 * so it also reaches successors that a program started itself.
 */
#include "tests/update/program_run.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "core/base/files.h"
#include "platform/process/process.h"

extern char** environ;

namespace norvessa::testing {
namespace {

namespace fs = std::filesystem;

std::string EnterPrivateTmp() {
  if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  }
  // The whole tree is made private first, or the tmpfs could propagate to the parent namespace and
  // cover the machine's own /tmp.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
    return std::string("mount: ") + std::strerror(errno);
  }
  return {};
}

// Before main, so no thread exists yet: a namespace applies to the calling thread only.
const std::string kTmpProblem = EnterPrivateTmp();

}  // namespace

const std::string& PrivateTmpProblem() { return kTmpProblem; }

Status StripTo(const fs::path& program, const fs::path& out) {
  NV_ASSIGN_OR_RETURN(
      auto ran, platform::RunWithLimit("/usr/bin/strip", {"-o", out.string(), program.string()},
                                       std::chrono::seconds(120)));
  if (ran.exit_status != 0) return Failf("strip failed: {}", ran.err);
  return Ok();
}

Status WithVersion(const fs::path& program, const fs::path& out, std::string_view from,
                   std::string_view to) {
  // Equal lengths, such as 1.0.17 and 1.0.18, keep the bytes that follow in the executable at
  // their offsets.
  if (from.size() != to.size()) return Failf("the versions must have one length");
  NV_ASSIGN_OR_RETURN(std::string bytes, ReadFile(program));
  const std::string old_text = fmt::format("\"version\": \"{}\"", from);
  auto at = bytes.find(old_text);
  if (at == std::string::npos || bytes.find(old_text, at + 1) != std::string::npos) {
    return Failf("{} does not embed one configuration of version {}", program.string(), from);
  }
  bytes.replace(at, old_text.size(), fmt::format("\"version\": \"{}\"", to));
  return WriteFileAtomic(out, bytes, 0755);
}

Result<pid_t> StartInBrowserMode(const fs::path& program, const fs::path& out,
                                 const fs::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Append mode lets a restarted successor write to the same file without overwriting what its
  // predecessor printed.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::string path = program.string(), flag = "--browser";
  char* argv[] = {path.data(), flag.data(), nullptr};
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return Fail(ErrnoError("start " + path, rc));
  // Reaps the child whenever it exits; otherwise it would stay a zombie until this process ends.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return pid;
}

std::vector<std::string> PrintedUrls(const fs::path& out) {
  std::vector<std::string> urls;
  auto text = ReadFile(out);
  // An unreadable file gives an empty list, so callers can poll before the program has printed.
  if (!text) return urls;
  static const std::regex url(R"(http://127\.0\.0\.1:[0-9]+/\?secret=[0-9a-f]+)");
  for (auto it = std::sregex_iterator(text->begin(), text->end(), url);
       it != std::sregex_iterator(); ++it) {
    urls.push_back(it->str());
  }
  return urls;
}

Json BridgeCall(const std::string& url, const std::string& method, const Json& args) {
  auto ran = platform::RunWithLimit(
      "/usr/bin/python3",
      {std::string(NORVESSA_SOURCE_DIR) + "/tests/smoke/bridge_call.py", url, method, args.dump()},
      std::chrono::seconds(200), 1 << 20);
  // With exceptions off, a failed parse yields a discarded value instead of throwing, so a failed
  // run and an unreadable reply look alike to the caller.
  if (!ran || ran->exit_status != 0) return Json::parse("", nullptr, false);
  return Json::parse(ran->out, nullptr, false);
}

void StopProgramsUnder(const fs::path& folder) {
  for (int sig : {SIGTERM, SIGKILL}) {
    std::error_code ec;
    // /proc is read afresh for each signal, so SIGKILL goes only to what still runs from the
    // folder after the half second.
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      std::error_code link;
      fs::path exe = fs::read_symlink(e.path() / "exe", link);
      if (link || !exe.string().starts_with(folder.string())) continue;
      ::kill(std::stoi(e.path().filename().string()), sig);
    }
    if (sig == SIGTERM) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace norvessa::testing
