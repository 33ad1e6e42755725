// Downloading and verifying a 60 MB update package from the real cloud program over
// loopback: the throughput of the whole attempt (the download into the private folder, its
// digest, the signature and the package check) and the station's memory while it runs,
// which must not grow with the package (one 32 KiB piece at a time).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/base/files.h"
#include "core/base/random.h"
#include "modules/update/package.h"
#include "modules/update/updater.h"
#include "tests/sync/harness.h"

namespace {

using namespace norvessa;
namespace fs = std::filesystem;

// 60 MiB is 62,914,560 bytes; the printed figures divide by 1e6, so the package shows as about
// 62.9 MB.
constexpr std::size_t kProgramSize = 60u << 20;

// Resident set size now, in KiB (VmRSS).
long ResidentKiB() {
  // The number follows the label after blanks, which stol skips, and parsing stops at the unit:
  // "VmRSS:   5120 kB" gives 5120. Without such a line the result is -1.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

int Run() {
  if (!testing::CloudNetworkProblem().empty()) {
    std::fprintf(stderr, "%s\n", testing::CloudNetworkProblem().c_str());
    return 1;
  }
  auto service = testing::CloudService::Start();
  if (!service) return std::fprintf(stderr, "%s\n", service.error().message.c_str()), 1;
  auto account = (*service)->CreateAccount();
  auto keys = update::GenerateKeyPair();
  auto dir = MakePrivateTempDir("nv-update-bench");
  if (!account || !keys || !dir) return 1;
  fs::path exe = *dir / "program";
  fs::path pkg = *dir / "package.zip";
  // Random bytes do not deflate: the package is as large as the program.
  if (!WriteFileAtomic(exe, RandomBytes(kProgramSize), 0755) ||
      !update::WritePackage(exe, "1.0.18", "linux", update::ThisArch(), pkg)) {
    return 1;
  }
  auto digest = update::DigestFile(pkg);
  // The signed digest and size are those of the package, not of the program inside it; the same
  // size later serves as the byte count for the throughput.
  update::ReleaseFields fields{"1.0.18", "linux", std::string(update::ThisArch()), digest->sha256,
                               digest->size};
  auto signature = update::SignRelease(keys->private_pem, fields);
  auto published = (*service)->Command(
      {"release", "publish", "--package", pkg.string(), "--version", "1.0.18", "--platform",
       "linux", "--arch", fields.arch, "--signature", *signature, "--update-public-key",
       keys->public_key});
  if (!published) return std::fprintf(stderr, "%s\n", published.error().message.c_str()), 1;
  // The local copies go before the first run, so no run can read its bytes from these paths.
  fs::remove(exe);
  fs::remove(pkg);

  fs::path install = *dir / "install";
  fs::create_directories(install);
  update::UpdaterOptions o;
  o.public_key = keys->public_key;
  o.trust = httpclient::Trust::CustomCa(*ReadFile((*service)->ca_file()));
  o.download_parent = install;
  long peak_during = 0;
  std::chrono::steady_clock::time_point first_byte, downloaded, checked;
  int frames = 0;
  std::chrono::steady_clock::time_point first_byte_mark;
  // Takes the place of the real install step: it deletes the folder it is given and reports
  // success. The measured time therefore ends with the checks, and the next run starts without
  // this one's files.
  o.install = [&](const fs::path& folder, const update::UpdateInfo&) -> Status {
    fs::remove_all(folder);
    return Ok();
  };
  // Starts as 1.0.17, below the published 1.0.18. As the install step above replaces nothing, the
  // same release can be offered again on every run.
  auto app = update::NewUpdaterApp("1.0.17",
                                   "https://localhost:" + std::to_string((*service)->port()),
                                   [] {}, [] { return Ok(); }, o);
  bridge::EventEmitter events;
  events.SetSink([&](std::string frame) {
    // Sampled, so the measurement does not slow what it measures.
    if (++frames % 64 == 0) peak_during = std::max(peak_during, ResidentKiB());
    auto now = std::chrono::steady_clock::now();
    if (frame.find("\"downloading\"") != std::string::npos) {
      // Only the first progress frame of a run counts. first_byte starts at the clock's epoch,
      // before the run's mark, so it is taken once and then lies past the mark. The next run's
      // later mark arms it again without a reset.
      if (frame.find("bytesDone") != std::string::npos && first_byte < first_byte_mark) {
        first_byte = now;
      }
      // Each downloading frame moves this on, so the last one marks the end of the download.
      downloaded = now;
    }
    if (frame.find("\"backing_up\"") != std::string::npos) checked = now;
  });
  events.SetReady(true);
  app->Startup(&events);

  constexpr int kRuns = 3;
  double best_mbps = 0;
  long before = 0;
  for (int run = 0; run < kRuns; ++run) {
    if (!app->CheckForUpdate(account->id, account->api_key)) {
      std::fprintf(stderr, "the release was not offered\n");
      return 1;
    }
    before = ResidentKiB();
    // The peak starts at the resting figure, so a run with no sample in it reports no growth
    // instead of the previous run's peak.
    peak_during = before;
    auto start = std::chrono::steady_clock::now();
    first_byte_mark = start;
    Status done = app->DownloadAndInstall();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done) return std::fprintf(stderr, "%s\n", done.error().message.c_str()), 1;
    // The rate covers the whole attempt, checks included: 62.9 MB in 0.5 s counts as about 126
    // MB/s.
    double mbps = static_cast<double>(fields.size) / 1e6 / seconds;
    best_mbps = std::max(best_mbps, mbps);
    auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::printf("run %d: %.1f MB downloaded and verified in %.2f s (first byte after %.2f s, "
                "download %.2f s, checks %.2f s): %.0f MB/s; resident %ld KiB before, at most "
                "%ld KiB during (+%ld KiB)\n",
                run + 1, static_cast<double>(fields.size) / 1e6, seconds, secs(start, first_byte),
                secs(start, downloaded), secs(downloaded, checked), mbps, before, peak_during,
                peak_during - before);
  }
  // The target is only printed; a slower result still ends with exit code 0.
  std::printf("best %.0f MB/s (target at least 100 MB/s)\n", best_mbps);
  // The service's own time for each package request (its log line's figure).
  std::string log = (*service)->Log();
  // Searching on from at + 1 steps past the current match. If the last line has no newline, end is
  // npos and substr stops at the end of the log.
  for (std::size_t at = log.find("GET /v1/updates/packages/"); at != std::string::npos;
       at = log.find("GET /v1/updates/packages/", at + 1)) {
    std::size_t end = log.find('\n', at);
    std::printf("service: %s\n", log.substr(at, end - at).c_str());
  }
  fs::remove_all(*dir);
  return 0;
}

}  // namespace

int main() { return Run(); }
