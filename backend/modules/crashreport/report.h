#pragma once

// Crash reports: one support message naming the stage that failed and the error, then the
// last 24 hours of logs, at most once per stage every two hours (a marker file per stage in
// `crash-reports`). Reporting never fails its caller and is silent whatever happens: no
// endpoint, no credentials, an unreachable or refusing service, a marker that cannot be
// written.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "modules/deviceauth/manager.h"
#include "modules/httpclient/client.h"

namespace norvessa::crashreport {

inline constexpr std::string_view kMarkerFolder = "crash-reports";
inline constexpr std::chrono::seconds kThrottleWindow{7200};
inline constexpr std::chrono::seconds kMessageTimeout{8};

// What a report needs besides the data directory and the endpoint.
struct ReportOptions {
  // The process's account manager (credentials and request signatures). Null: one is made
  // for the report over the secrets store of the data directory, when there is one.
  std::shared_ptr<const deviceauth::Manager> manager;
  httpclient::Trust trust = httpclient::Trust::System();
  std::shared_ptr<const Clock> clock = SystemClock::Shared();
  // The log folder to submit; absent: the log's own folder.
  std::optional<std::filesystem::path> log_dir;
  // This device's id for the log submission; null: the machine identifier.
  std::function<Result<std::string>()> machine_id;
};

// Stores the target of every later report (a later call replaces it) and makes the guarded
// task runner report each crash to it.
void Configure(std::filesystem::path data_dir, std::string endpoint);
// Replaces the options of the reports made through the runner and the plain Report.
void SetReportOptions(ReportOptions options);
// The configured data directory and endpoint (empty until Configure).
std::pair<std::filesystem::path, std::string> ConfiguredTarget();

// Sends one crash report for `stage`, or nothing; returns when done.
void Report(const std::filesystem::path& data_dir, std::string_view endpoint,
            std::string_view stage, const std::optional<Error>& error);
void Report(const std::filesystem::path& data_dir, std::string_view endpoint,
            std::string_view stage, const std::optional<Error>& error,
            const ReportOptions& options);

// "Norvessa didn't start: <stage> — <error>".
std::string CrashMessage(std::string_view stage, std::string_view error_text);

// crash-reports/<first 8 bytes of SHA-256(stage) in hex>.sent: the stage alone names it.
std::filesystem::path MarkerPath(const std::filesystem::path& data_dir, std::string_view stage);
// Whether the stage's marker was written less than two hours ago by `clock`.
bool ShouldThrottle(const std::filesystem::path& data_dir, std::string_view stage,
                    const Clock& clock);
// Writes the stage's marker, dated now by `clock`; failures are ignored.
void MarkReported(const std::filesystem::path& data_dir, std::string_view stage,
                  const Clock& clock);

}  // namespace norvessa::crashreport
