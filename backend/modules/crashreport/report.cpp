#include "modules/crashreport/report.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>
#include <shared_mutex>

#include "core/base/files.h"
#include "core/base/random.h"
#include "modules/crashreport/task_runner.h"
#include "modules/deviceauth/crypto.h"
#include "modules/logger/logger.h"
#include "modules/logviewer/logviewer.h"
#include "modules/storage/credentials.h"
#include "modules/storage/storage.h"
#include "modules/support/client.h"

namespace norvessa::crashreport {
namespace fs = std::filesystem;
namespace {

struct Package {
  std::shared_mutex mu;
  fs::path data_dir;
  std::string endpoint;
  ReportOptions options;
};

Package& State() {
  static Package p;
  return p;
}

ReportOptions CurrentOptions() {
  std::shared_lock lock(State().mu);
  return State().options;
}

// Before the App exists (a failed start) there is no account manager: the report reads
// the credentials from the station's secrets store itself. A station that never stored
// any has nothing to report with, and nothing is created for it.
std::shared_ptr<const deviceauth::Manager> ManagerFor(const fs::path& data_dir,
                                                      std::string_view endpoint,
                                                      const ReportOptions& options) {
  if (options.manager) return options.manager;
  const fs::path store_dir = data_dir / "storage";
  std::error_code ec;
  if (!fs::exists(store_dir / storage::kSecretsFileName, ec)) return nullptr;
  auto store = storage::NewStorageService(store_dir);
  if (!store) return nullptr;
  deviceauth::ManagerOptions mo;
  mo.credentials = std::make_shared<storage::CredentialsProvider>(
      std::shared_ptr<storage::StorageService>(std::move(*store)));
  return deviceauth::NewManager(data_dir, std::string(endpoint), std::move(mo));
}

void ReportUnguarded(const fs::path& data_dir, std::string_view endpoint, std::string_view stage,
                     const std::optional<Error>& error, const ReportOptions& options) {
  const Clock& clock = options.clock ? *options.clock : *SystemClock::Shared();
  if (endpoint.empty() || !error || ShouldThrottle(data_dir, stage, clock)) return;

  auto manager = ManagerFor(data_dir, endpoint, options);
  if (!manager) return;
  auto creds = manager->Credentials();
  if (!creds || creds->AccountID.empty() || creds->APIKey.empty()) return;

  auto client = support::NewClient(endpoint, manager, {options.trust, ""});
  auto sent = client->SendMessage(std::chrono::steady_clock::now() + kMessageTimeout,
                                  CrashMessage(stage, error->message), std::nullopt);
  // Without a marker the next report of this stage tries again.
  if (!sent) return;
  MarkReported(data_dir, stage, clock);

  logviewer::SubmissionTarget target;
  target.credentials = [manager] { return manager->Credentials(); };
  target.server_url = support::TrimTrailingSlashes(endpoint);
  target.trust = options.trust;
  target.machine_id = options.machine_id;
  if (!target.machine_id) {
    target.machine_id = [manager]() -> Result<std::string> {
      NV_ASSIGN_OR_RETURN(deviceauth::DeviceInfo info, manager->GetDeviceID());
      return info.MachineID;
    };
  }
  // The crash that led here was just logged: it belongs in the submission.
  logger::Flush();
  std::shared_ptr<const Clock> log_clock = options.clock ? options.clock : SystemClock::Shared();
  (void)logviewer::LogsApp(std::move(target), options.log_dir, log_clock).SendLogsToServer();
}

}  // namespace

void Configure(fs::path data_dir, std::string endpoint) {
  {
    std::unique_lock lock(State().mu);
    State().data_dir = std::move(data_dir);
    State().endpoint = std::move(endpoint);
  }
  SetCrashHook([](std::string_view task, std::string_view panic) {
    auto [dir, endpoint] = ConfiguredTarget();
    Report(dir, endpoint, task, MakeError(std::string(panic)));
  });
}

void SetReportOptions(ReportOptions options) {
  std::unique_lock lock(State().mu);
  State().options = std::move(options);
}

std::pair<fs::path, std::string> ConfiguredTarget() {
  std::shared_lock lock(State().mu);
  return {State().data_dir, State().endpoint};
}

void Report(const fs::path& data_dir, std::string_view endpoint, std::string_view stage,
            const std::optional<Error>& error) {
  Report(data_dir, endpoint, stage, error, CurrentOptions());
}

void Report(const fs::path& data_dir, std::string_view endpoint, std::string_view stage,
            const std::optional<Error>& error, const ReportOptions& options) {
  try {
    ReportUnguarded(data_dir, endpoint, stage, error, options);
  } catch (...) {
    // A report never fails its caller, whatever went wrong inside it.
  }
}

std::string CrashMessage(std::string_view stage, std::string_view error_text) {
  return fmt::format("Norvessa didn't start: {} \u2014 {}", stage, error_text);
}

fs::path MarkerPath(const fs::path& data_dir, std::string_view stage) {
  std::string digest = deviceauth::Sha256(stage);
  return data_dir / kMarkerFolder / (HexEncode(std::string_view(digest).substr(0, 8)) + ".sent");
}

bool ShouldThrottle(const fs::path& data_dir, std::string_view stage, const Clock& clock) {
  struct stat st {};
  if (::stat(MarkerPath(data_dir, stage).c_str(), &st) != 0) return false;
  TimePoint modified = TimePoint{} + std::chrono::seconds(st.st_mtim.tv_sec) +
                       std::chrono::duration_cast<TimePoint::duration>(
                           std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return clock.Now() - modified < kThrottleWindow;
}

void MarkReported(const fs::path& data_dir, std::string_view stage, const Clock& clock) {
  std::error_code ec;
  const fs::path folder = data_dir / kMarkerFolder;
  const bool created = fs::create_directories(folder, ec);
  if (ec) return;
  if (created) ::chmod(folder.c_str(), 0755);
  const TimePoint now = clock.Now();
  const fs::path marker = MarkerPath(data_dir, stage);
  // fmt formats a clock time in the local zone; the "Z" needs the UTC fields.
  std::string text =
      fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(std::chrono::system_clock::to_time_t(now)));
  if (!WriteFileAtomic(marker, text, 0644)) return;
  // The throttle reads the file's time, so it carries the same clock as its text.
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec =
      static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000);
  (void)::utimensat(AT_FDCWD, marker.c_str(), times, 0);
}

}  // namespace norvessa::crashreport
