// Putting an update in place: "applying" for a 60 MB program (extraction, its digest, the
// --version self-check, the state file, the previous program kept and the rename, each
// flushed), and "restarting": from the start of the restart helper until the new program's
// bridge answers. Runs in its own network and mount namespaces (the program binds its
// loopback ports and takes the machine-wide lock in /tmp).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/base/files.h"
#include "core/base/random.h"
#include "modules/update/install.h"
#include "modules/update/package.h"
#include "tests/sync/harness.h"
#include "tests/update/program_run.h"

namespace {

using namespace norvessa;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kProgramSize = 60u << 20;
constexpr int kRuns = 3;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A program that answers --version as `version` (the test stand-in), padded to 60 MB.
Status MakeProgram(const fs::path& out, std::string_view version, bool padded) {
  NV_ASSIGN_OR_RETURN(std::string bytes, ReadFile(NV_STANDIN));
  if (padded) bytes += RandomBytes(kProgramSize - bytes.size());
  bytes += fmt::format("\nNV-STANDIN version={} behaviour=confirm\n", version);
  return WriteFileAtomic(out, bytes, 0755);
}

// A private folder in the install folder holding a link to the package, as a verified
// download leaves it.
Result<fs::path> Stage(const fs::path& install, const fs::path& package) {
  std::string pattern = (install / ".norvessa-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return Failf("mkdtemp failed");
  std::error_code ec;
  fs::create_hard_link(package, fs::path(pattern) / "package.zip", ec);
  if (ec) return Failf("link: {}", ec.message());
  return fs::path(pattern);
}

int Applying(const fs::path& dir) {
  const fs::path install = dir / "apply";
  fs::create_directories(install);
  const fs::path old_program = dir / "old", new_program = dir / "new", package = dir / "pkg.zip";
  if (!MakeProgram(old_program, "1.0.17", false) || !MakeProgram(new_program, "1.0.18", true) ||
      !update::WritePackage(new_program, "1.0.18", "linux", update::ThisArch(), package)) {
    return 1;
  }
  const std::string sha256 = update::DigestFile(new_program)->sha256;
  update::Installation inst;
  inst.executable = install / "norvessa";
  inst.state_file = dir / "data" / update::kStateFileName;
  for (int run = 0; run < kRuns; ++run) {
    fs::remove(inst.executable);
    fs::remove(inst.previous());
    fs::create_hard_link(old_program, inst.executable);
    auto folder = Stage(install, package);
    if (!folder) return 1;
    auto start = Clock::now();
    Status applied =
        update::Apply(inst, *folder, *folder / "package.zip", sha256, "1.0.17", "1.0.18");
    auto took = Seconds(start, Clock::now());
    if (!applied) return std::fprintf(stderr, "%s\n", applied.error().message.c_str()), 1;
    std::printf("applying run %d: %.1f MB program in place in %.2f s (target under 3 s)\n", run + 1,
                static_cast<double>(kProgramSize) / 1e6, took);
  }
  return 0;
}

int Restarting(const fs::path& dir) {
  const fs::path install = dir / "restart";
  fs::create_directories(install);
  const fs::path built = dir / "norvessa-1.0.17", newer = dir / "norvessa-1.0.18";
  const fs::path package = dir / "norvessa-1.0.18.zip";
  if (!testing::StripTo(NV_PROGRAM, built) ||
      !testing::WithVersion(built, newer, "1.0.17", "1.0.18") ||
      !update::WritePackage(newer, "1.0.18", "linux", update::ThisArch(), package)) {
    return 1;
  }
  const std::string sha256 = update::DigestFile(newer)->sha256;
  const fs::path home = dir / "home";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  update::Installation inst;
  inst.executable = install / "norvessa";
  inst.state_file = home / "data" / "norvessa" / update::kStateFileName;
  const fs::path out = dir / "out";
  for (int run = 0; run < kRuns; ++run) {
    testing::StopProgramsUnder(install);
    fs::remove(inst.executable);
    fs::remove(inst.previous());
    fs::remove(inst.state_file);
    fs::copy_file(built, inst.executable);
    auto folder = Stage(install, package);
    if (!folder) return 1;
    if (Status a =
            update::Apply(inst, *folder, *folder / "package.zip", sha256, "1.0.17", "1.0.18");
        !a) {
      return std::fprintf(stderr, "%s\n", a.error().message.c_str()), 1;
    }
    // The helper's output (and the new program's, which prints its bridge address) goes to
    // a file of the benchmark's.
    WriteFileAtomic(out, "", 0600);
    int saved = ::dup(STDOUT_FILENO);
    int file = ::open(out.c_str(), O_WRONLY | O_APPEND);
    std::fflush(stdout);
    ::dup2(file, STDOUT_FILENO);
    auto start = Clock::now();
    Status helper = update::StartSupervisor(inst, 0);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
    if (!helper) return std::fprintf(stderr, "%s\n", helper.error().message.c_str()), 1;
    Clock::time_point answered;
    while (Seconds(start, Clock::now()) < 120) {
      auto urls = testing::PrintedUrls(out);
      if (!urls.empty()) {
        Json reply = testing::BridgeCall(urls.back(), "GetCurrentAppVersion");
        if (!reply.is_discarded() && reply.value("result", "") == "1.0.18") {
          answered = Clock::now();
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (answered == Clock::time_point{}) return std::fprintf(stderr, "no answer\n"), 1;
    auto confirmed = update::ReadState(inst.state_file);
    std::printf("restarting run %d: the new program's bridge answered after %.2f s (%s)\n", run + 1,
                Seconds(start, answered), confirmed ? confirmed->phase.c_str() : "no state");
  }
  // The ordinary start of the same program, for comparison: until its bridge answers.
  for (int run = 0; run < kRuns; ++run) {
    testing::StopProgramsUnder(install);
    WriteFileAtomic(out, "", 0600);
    auto start = Clock::now();
    if (!testing::StartInBrowserMode(inst.executable, out, dir / "err")) return 1;
    Clock::time_point answered;
    while (answered == Clock::time_point{} && Seconds(start, Clock::now()) < 120) {
      auto urls = testing::PrintedUrls(out);
      if (!urls.empty() && testing::BridgeCall(urls.back(), "GetCurrentAppVersion")
                                   .value("result", "") == "1.0.18") {
        answered = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("ordinary start run %d: the bridge answered after %.2f s\n", run + 1,
                Seconds(start, answered));
  }
  testing::StopProgramsUnder(install);
  return 0;
}

int Run() {
  if (!testing::CloudNetworkProblem().empty()) {
    return std::fprintf(stderr, "%s\n", testing::CloudNetworkProblem().c_str()), 1;
  }
  if (!testing::PrivateTmpProblem().empty()) {
    return std::fprintf(stderr, "%s\n", testing::PrivateTmpProblem().c_str()), 1;
  }
  // On disk, beside the build: the install folder must be where programs live, not tmpfs.
  const fs::path dir = fs::path(NV_BENCH_WORK_DIR) / ("run-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int rc = Applying(dir);
  if (rc == 0) rc = Restarting(dir);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}

}  // namespace

int main() { return Run(); }
