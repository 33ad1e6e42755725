#include "modules/update/install.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/random.h"
#include "core/base/time_text.h"
#include "modules/singleinstance/singleinstance.h"
#include "modules/update/package.h"
#include "platform/process/process.h"

extern char** environ;

namespace norvessa::update {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The prefix of the private folders a download is checked in (as the updater names them).
constexpr std::string_view kPrivateFolderPrefix = ".norvessa-update-";
constexpr std::chrono::milliseconds kWatchStep{50};

std::string Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  return std::string(text);
}

std::string FirstLine(std::string_view text) {
  std::string t = Trimmed(text);
  return t.substr(0, t.find('\n'));
}

// A regular file, not a link to one.
bool IsRegularFile(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A copy of `from` at the new name `to`, for filesystems that refuse the hard link.
Status CopyFile(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return Fail(ErrnoError(fmt::format("open {}", from.string()), errno));
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return Fail(ErrnoError(fmt::format("create {}", to.string()), err));
  }
  Status result = Ok();
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = Fail(ErrnoError(fmt::format("read {}", from.string()), errno));
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        result = Fail(ErrnoError(fmt::format("write {}", to.string()), errno));
        break;
      }
      done += w;
    }
    if (!result) break;
  }
  ::close(in);
  if (::close(out) != 0 && result)
    result = Fail(ErrnoError(fmt::format("close {}", to.string()), errno));
  if (!result) ::unlink(to.c_str());
  return result;
}

// Puts a whole copy of `from` at `to`: a hard link (or a copy) under a temporary name in
// the install folder, flushed, then renamed over `to`, so that name always holds a whole
// program and `from` keeps its own.
Status PlaceWhole(const Installation& inst, const fs::path& from, const fs::path& to) {
  const fs::path temp = inst.folder() / (std::string(kPreviousTempPrefix) + RandomHex(6));
  if (::link(from.c_str(), temp.c_str()) != 0) {
    NV_RETURN_IF_ERROR(CopyFile(from, temp));
  }
  auto undo = [&](Error e) {
    ::unlink(temp.c_str());
    return Fail(std::move(e));
  };
  if (auto s = FsyncFile(temp); !s) return undo(s.error());
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    return undo(ErrnoError(fmt::format("rename {}", to.string()), errno));
  }
  return FsyncDir(inst.folder());
}

Status Record(const Installation& inst, UpdateState state, std::string_view phase,
              std::string_view reason = {}) {
  state.phase = std::string(phase);
  state.reason = std::string(reason);
  return WriteState(inst.state_file, std::move(state));
}

// Removes what earlier attempts left in the install folder: private download folders and
// temporary previous programs. Nothing else there is touched.
void RemoveLeftovers(const Installation& inst) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(inst.folder(), ec)) {
    const std::string name = entry.path().filename().string();
    std::error_code rm;
    if (name.starts_with(kPrivateFolderPrefix) && entry.is_directory(rm) && !entry.is_symlink(rm)) {
      fs::remove_all(entry.path(), rm);
    } else if (name.starts_with(kPreviousTempPrefix) && !entry.is_directory(rm)) {
      fs::remove(entry.path(), rm);
    }
  }
}

// The previous program stays under its name too, until the next update replaces it.
Status PutPreviousBack(const Installation& inst) {
  if (!IsRegularFile(inst.previous())) {
    return Failf("{} is missing", inst.previous().string());
  }
  return PlaceWhole(inst, inst.previous(), inst.executable);
}

std::string DescribeEnd(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal {}", WTERMSIG(status));
  return "unknown end";
}

bool IsConfirmed(const Installation& inst, const std::string& to) {
  auto state = ReadState(inst.state_file);
  return state && state->phase == kPhaseConfirmed && state->to == to;
}

// Waits until `pid` (a child of this process) ends, at most `limit`; true when it did.
bool WaitChild(pid_t pid, std::chrono::milliseconds limit, int& status) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) return true;
    if (w < 0 && errno != EINTR) return true;  // not ours any more
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kWatchStep);
  }
}

void Supervise(const Installation& inst) {
  auto state = ReadState(inst.state_file);
  if (!state || state->phase != kPhaseInstalled) {
    // Nothing to watch: start whatever is in place, as a plain restart would.
    auto started = platform::SpawnDetached(inst.executable, {}, inst.folder());
    if (!started) LOG("restart: restart helper: failed to relaunch Norvessa: {}", started.error());
    return;
  }
  const std::string to = state->to;
  auto child = platform::SpawnDetached(inst.executable, {}, inst.folder());
  std::string reason;
  if (!child) {
    reason = fmt::format(fmt::runtime(kReasonExited), child.error().message);
  } else {
    auto deadline = Clock::now() + inst.supervise_limit;
    int status = 0;
    for (;;) {
      if (IsConfirmed(inst, to)) return;  // the new program runs on by itself
      pid_t w = ::waitpid(*child, &status, WNOHANG);
      if (w == *child || (w < 0 && errno != EINTR)) {
        if (IsConfirmed(inst, to)) return;  // confirmed, then quit: nothing to undo
        reason = fmt::format(fmt::runtime(kReasonExited), DescribeEnd(status));
        break;
      }
      if (Clock::now() >= deadline) {
        if (IsConfirmed(inst, to)) return;
        ::kill(*child, SIGTERM);
        if (!WaitChild(*child, kStopGrace, status)) {
          ::kill(*child, SIGKILL);
          WaitChild(*child, kStopGrace, status);
        }
        reason = fmt::format(
            fmt::runtime(kReasonTimedOut),
            std::chrono::duration_cast<std::chrono::seconds>(inst.supervise_limit).count());
        break;
      }
      std::this_thread::sleep_for(kWatchStep);
    }
  }
  // The new program may have settled the update itself (its third start, say).
  auto now = ReadState(inst.state_file);
  if (now && now->phase != kPhaseInstalled) return;
  if (auto back = RollBack(inst, reason); !back) {
    LOG("update: failed to put the previous version back: {}", back.error());
    return;
  }
  LOG("update: {}; the previous version was put back", reason);
  auto started = platform::SpawnDetached(inst.executable, {}, inst.folder());
  if (!started) LOG("restart: restart helper: failed to relaunch Norvessa: {}", started.error());
}

std::string DidNotStart(const UpdateState& s) {
  return fmt::format(fmt::runtime(kDidNotStart), s.to, s.from);
}

}  // namespace

Result<Installation> ThisInstallation() {
  Installation inst;
  NV_ASSIGN_OR_RETURN(inst.executable, platform::ExecutablePath());
  NV_ASSIGN_OR_RETURN(fs::path data_dir, DataDirectory());
  inst.state_file = data_dir / kStateFileName;
  return inst;
}

Result<UpdateState> ReadState(const fs::path& file) {
  auto text = ReadFile(file);
  if (!text) return Fail(text.error());
  auto state = jsonrec::ParseJson<UpdateState>(*text);
  if (!state) return Fail(MakeError(std::string(kStateUnreadable), ErrorKind::kInvalidInput));
  return std::move(*state);
}

Status WriteState(const fs::path& file, UpdateState state) {
  state.updatedAt = FormatRfc3339Nano(std::chrono::system_clock::now(), false);
  NV_RETURN_IF_ERROR(EnsureDir(file.parent_path(), 0700));
  return WriteFileAtomic(file, jsonrec::ToJson(state).dump(2), 0600);
}

Status CheckInstallable(const Installation& inst, const fs::path& download_parent) {
  const fs::path folder = inst.folder();
  // access() reports a read-only mount even to root, who passes every permission check.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return Failf(fmt::runtime(kNotWritable), folder.string());
  }
  if (!IsRegularFile(inst.executable)) {
    return Failf(fmt::runtime(kNotRegularFile), inst.executable.string());
  }
  struct stat a, b;
  if (::stat(folder.c_str(), &a) != 0 || ::stat(download_parent.c_str(), &b) != 0 ||
      a.st_dev != b.st_dev) {
    return Failf(fmt::runtime(kOtherFilesystem), folder.string(), download_parent.string());
  }
  return Ok();
}

Status Apply(const Installation& inst, const fs::path& folder, const fs::path& package,
             std::string_view sha256, std::string_view from, std::string_view to) {
  // 1. The new program, whole and flushed, in the private folder.
  const fs::path staged = folder / kExecutableName;
  NV_RETURN_IF_ERROR(ExtractExecutable(package, staged));
  {
    int fd = ::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail(ErrnoError("open the new program", errno));
    int rc = ::fchmod(fd, 0755);
    if (rc == 0) rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) return Fail(ErrnoError("prepare the new program", err));
  }
  NV_ASSIGN_OR_RETURN(FileDigest digest, DigestFile(staged));
  if (digest.sha256 != sha256) {
    return Failf(fmt::runtime(kInvalidPackage), "norvessa changed after its check");
  }

  // 2. It must start on this machine and be the version it is signed as.
  auto ran = platform::RunWithLimit(staged, {"--version"}, inst.self_check_limit);
  std::string why;
  if (!ran) {
    why = ran.error().message;
  } else if (ran->timed_out) {
    why = fmt::format(
        "it did not answer --version within {} seconds",
        std::chrono::duration_cast<std::chrono::seconds>(inst.self_check_limit).count());
  } else if (ran->signal != 0) {
    why = fmt::format("it was ended by signal {}", ran->signal);
  } else if (ran->exit_status != 0) {
    why = fmt::format("it exited with status {}", ran->exit_status);
    if (std::string line = FirstLine(ran->err); !line.empty()) why += ": " + line;
  } else if (Trimmed(ran->out) != to) {
    why = fmt::format("it answered \"{}\" where {} was expected", FirstLine(ran->out), to);
  }
  if (!why.empty()) return Failf(fmt::runtime(kSelfCheckFailed), why);

  // 3. From here a start of either program knows what was under way.
  UpdateState state;
  state.from = std::string(from);
  state.to = std::string(to);
  state.installPath = inst.executable.string();
  state.previousPath = inst.previous().string();
  state.stagedPath = folder.string();
  NV_RETURN_IF_ERROR(Record(inst, state, kPhaseInstalling));

  // 4 and 5. The running program kept, then the new one in its place.
  auto swapped = [&]() -> Status {
    if (!IsRegularFile(inst.executable)) {
      return Failf(fmt::runtime(kNotRegularFile), inst.executable.string());
    }
    NV_RETURN_IF_ERROR(PlaceWhole(inst, inst.executable, inst.previous()));
    if (::rename(staged.c_str(), inst.executable.c_str()) != 0) {
      return Fail(ErrnoError(fmt::format("rename {}", inst.executable.string()), errno));
    }
    return FsyncDir(inst.folder());
  }();
  if (!swapped) {
    state.reported = true;  // this process reports it as it fails
    (void)Record(inst, state, kPhaseFailed, swapped.error().message);
    return swapped;
  }
  NV_RETURN_IF_ERROR(Record(inst, state, kPhaseInstalled));
  std::error_code ec;
  fs::remove_all(folder, ec);
  return Ok();
}

Status StartSupervisor(const Installation& inst, pid_t parent) {
  std::vector<std::string> args = {
      singleinstance::kRestartFlag, std::to_string(parent),
      std::string(kInstallFlag),    inst.executable.string(),
      std::string(kSuperviseFlag),  std::to_string(inst.supervise_limit.count())};
  auto pid = platform::SpawnDetached(inst.previous(), args, inst.folder());
  if (!pid) return Fail(pid.error());
  return Ok();
}

Status RollBack(const Installation& inst, std::string_view reason, bool reported) {
  auto state = ReadState(inst.state_file);
  UpdateState s = state ? *state : UpdateState{};
  NV_RETURN_IF_ERROR(PutPreviousBack(inst));
  s.reported = reported;
  return Record(inst, std::move(s), kPhaseRolledBack, reason);
}

bool RunSupervisorIfRequested(const std::vector<std::string>& argv) {
  if (argv.size() != 7 || argv[1] != singleinstance::kRestartFlag || argv[3] != kInstallFlag ||
      argv[5] != kSuperviseFlag || argv[4].empty()) {
    return false;
  }
  long long limit_ms = 0;
  const std::string& text = argv[6];
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit_ms);
  if (ec != std::errc() || end != text.data() + text.size() || limit_ms <= 0) return false;

  singleinstance::WaitForParent(argv[2], singleinstance::kParentWait);
  Installation inst;
  inst.executable = argv[4];
  auto data_dir = DataDirectory();
  if (!data_dir) {
    LOG("restart: restart helper: failed to find the data folder: {}", data_dir.error());
    return true;
  }
  inst.state_file = *data_dir / kStateFileName;
  inst.supervise_limit = std::chrono::milliseconds(limit_ms);
  Supervise(inst);
  return true;
}

StartCheck CheckStartAfterUpdate(const Installation& inst, std::string_view version) {
  StartCheck check;
  auto read = ReadState(inst.state_file);
  if (!read) {
    if (read.error().kind == ErrorKind::kInvalidInput) {
      // Set aside, so the next start is not stopped by it again; the program in place runs.
      const fs::path aside = inst.state_file.string() + std::string(kUnreadableStateSuffix);
      std::error_code ec;
      fs::rename(inst.state_file, aside, ec);
      check.status_error = std::string(kStateUnreadable);
      check.log_line =
          fmt::format("update: {}; it was set aside as {}", kStateUnreadable, aside.string());
    }
    RemoveLeftovers(inst);
    return check;
  }
  UpdateState state = std::move(*read);
  const bool this_is_new = state.to == version;

  if (state.phase == kPhaseInstalling && !this_is_new) {
    // Killed before the new program was in place: the old one still is.
    RemoveLeftovers(inst);
    state.reported = true;
    (void)Record(inst, state, kPhaseFailed, kReasonInterrupted);
    check.status_error = DidNotStart(state);
    check.log_line = fmt::format("update: {}; {}", kReasonInterrupted, version);
    return check;
  }
  if ((state.phase == kPhaseInstalling || state.phase == kPhaseInstalled) && this_is_new) {
    // Killed between the rename and its record, or a start of the new version that has not
    // confirmed yet.
    RemoveLeftovers(inst);
    state.attempts += 1;
    if (state.attempts >= kStartsBeforeRollback) {
      std::string reason = fmt::format(fmt::runtime(kReasonStarts), state.attempts - 1);
      state.phase = std::string(kPhaseInstalled);
      (void)WriteState(inst.state_file, state);
      if (auto back = RollBack(inst, reason); !back) {
        check.log_line = fmt::format("update: failed to put the previous version back: {}",
                                     back.error().message);
        return check;
      }
      log::Write(fmt::format("update: {}; the previous version was put back", reason));
      std::string program = inst.executable.string();
      char* argv[] = {program.data(), nullptr};
      ::execve(program.c_str(), argv, environ);
      // Only reached when the previous program cannot be started: this version must not
      // go on over a database it may not be able to open.
      std::fprintf(stderr, "update: failed to start the previous version: %s\n",
                   std::strerror(errno));
      std::_Exit(1);
    }
    state.phase = std::string(kPhaseInstalled);
    (void)WriteState(inst.state_file, state);
    return check;
  }
  RemoveLeftovers(inst);
  if ((state.phase == kPhaseRolledBack || state.phase == kPhaseFailed) && !state.reported &&
      !this_is_new) {
    check.status_error = DidNotStart(state);
    check.log_line = fmt::format("update: {} ({})", check.status_error, state.reason);
    state.reported = true;
    (void)WriteState(inst.state_file, state);
  }
  return check;
}

Status ConfirmStart(const Installation& inst, std::string_view version) {
  auto state = ReadState(inst.state_file);
  if (!state || state->to != version ||
      (state->phase != kPhaseInstalled && state->phase != kPhaseInstalling)) {
    return Ok();
  }
  return Record(inst, std::move(*state), kPhaseConfirmed);
}

}  // namespace norvessa::update
