#pragma once

// Reading the station's log files for the interface: every line of app.log, of its rotated
// files and of their gzip forms becomes one uniform entry, with its time in UTC.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/httpclient/client.h"
#include "modules/storage/credentials.h"

namespace norvessa::logviewer {

struct LogFileInfo {
  std::string name;
  int64_t size_bytes = 0;
  std::string modified_at;  // UTC, RFC 3339 without fraction
  NV_JSON_FIELDS(LogFileInfo, NV_FIELD("name", name), NV_FIELD("sizeBytes", size_bytes),
                 NV_FIELD("modifiedAt", modified_at))
};

struct LogEntry {
  std::string time;  // UTC, RFC 3339 with nanoseconds, trailing zeros trimmed
  std::string level;
  std::string component;
  std::string message;
  std::string raw;  // the canonical JSON line
  NV_JSON_FIELDS(LogEntry, NV_FIELD("time", time), NV_FIELD("level", level),
                 NV_FIELD("component", component), NV_FIELD("message", message),
                 NV_FIELD("raw", raw))
};

struct SendLogsResult {
  int64_t sent = 0;
  int64_t accepted = 0;
  int64_t duplicate = 0;
  // Lines of the files read that were left out: cut-short records and over-long lines.
  int64_t skipped = 0;
  NV_JSON_FIELDS(SendLogsResult, NV_FIELD("sent", sent), NV_FIELD("accepted", accepted),
                 NV_FIELD("duplicate", duplicate), NV_FIELD("skipped", skipped))
};

// One entry of a submission: its hash, then the entry's own five texts.
struct LogSubmissionEntry {
  std::string hash;
  std::string time;
  std::string level;
  std::string component;
  std::string message;
  std::string raw;
  NV_JSON_FIELDS(LogSubmissionEntry, NV_FIELD("hash", hash), NV_FIELD("time", time),
                 NV_FIELD("level", level), NV_FIELD("component", component),
                 NV_FIELD("message", message), NV_FIELD("raw", raw))
};

inline constexpr size_t kMaxLineBytes = 1024 * 1024;
inline constexpr std::chrono::seconds kSubmitTimeout{20};
inline constexpr std::chrono::hours kSubmitWindow{24};
inline constexpr std::string_view kLogsSubmitPath = "/v1/clinics/logs/submit";
inline constexpr std::string_view kNoServerText = "no server is configured for this build";

// Where and as whom the logs are submitted.
struct SubmissionTarget {
  // The account's credentials; null: none on this station.
  std::function<Result<storage::AccountCredentials>()> credentials;
  // The cloud service endpoint with every trailing "/" removed; empty: no submission.
  std::string server_url;
  httpclient::Trust trust = httpclient::Trust::System();
  // This device's id; null: the machine identifier.
  std::function<Result<std::string>()> machine_id;
  std::shared_ptr<httpclient::Client> http;  // null: a client for each submission
};

class LogsApp {
 public:
  // Reads the log folder of the data directory, found again at every call.
  explicit LogsApp(std::shared_ptr<const Clock> clock = SystemClock::Shared());
  // Reads the given folder.
  explicit LogsApp(std::filesystem::path log_dir,
                   std::shared_ptr<const Clock> clock = SystemClock::Shared());
  // Submits to `target`, reading `log_dir` when given, else the log folder.
  LogsApp(SubmissionTarget target, std::optional<std::filesystem::path> log_dir,
          std::shared_ptr<const Clock> clock = SystemClock::Shared());

  // The log files, newest first; a missing folder gives none.
  Result<std::vector<LogFileInfo>> ListLogFiles() const;

  // The entries of one log file, newest first, at most `limit` when it is above 0. Only
  // names that pass the log-file rule are opened ("invalid log file name" otherwise): the
  // folder also holds the station's keys. Lines that cannot be read are skipped, and an
  // entry at the top (SkippedLinesEntry) says how many.
  Result<std::vector<LogEntry>> ReadLogEntries(std::string_view name, int64_t limit) const;

  // Submits the entries of the last 24 hours of every log file, each once; unreadable
  // files are skipped. With nothing to submit nothing is sent and the result is zeros.
  // Neither the key nor the entries are logged.
  Result<SendLogsResult> SendLogsToServer() const;

 private:
  Result<std::filesystem::path> LogDir() const;

  SubmissionTarget target_;
  std::optional<std::filesystem::path> log_dir_;
  std::shared_ptr<const Clock> clock_;
};

// Messages that stay on the station: they show in the viewer but are never submitted.
bool IsNeverSubmitted(std::string_view message);
// Lower-case hex SHA-256 of "device|time|level|message".
std::string EntryHash(std::string_view device_id, std::string_view time, std::string_view level,
                      std::string_view message);

// A log file's name: it begins with "app" and contains ".log".
bool IsLogFileName(std::string_view name);

struct FileEntries {
  std::vector<LogEntry> entries;  // in file order
  std::optional<Error> error;     // what stopped the reading, if anything
  int64_t skipped = 0;            // lines left out: over 1 MiB, or a record cut short
};

// Reads a log file (gzip when the name ends in ".gz"); entries before `earliest` are
// skipped. A line over 1 MiB, and a line that begins with "{" but is not JSON (a record
// cut short), are left out and counted; the reading goes on after them.
FileEntries ReadEntriesFromFile(const std::filesystem::path& path,
                                std::optional<TimePoint> earliest, TimePoint now);

// The entry that says `skipped` lines of `file` were left out, at `now`, level "warn".
LogEntry SkippedLinesEntry(std::string_view file, int64_t skipped, TimePoint now);

LogEntry ParseLine(std::string_view line, TimePoint now);

// RFC 3339 with or without a colon in the zone, as UTC with nanoseconds and trailing zeros
// trimmed; a text that does not parse gives `now` in the same form.
std::string NormalizeTime(std::string_view text, TimePoint now);
std::optional<TimePoint> ParseRfc3339(std::string_view text);
std::string FormatUtcNano(TimePoint t);
// UTC, RFC 3339 without fraction.
std::string FormatUtcSeconds(TimePoint t);

// {"time":..,"level":..,"component":..,"msg":..} and then the extra members that are not
// one of those keys, sorted by name, each with its raw JSON text unchanged.
std::string CanonicalLine(std::string_view time, std::string_view level, std::string_view component,
                          std::string_view msg, const std::map<std::string, std::string>* extras);

}  // namespace norvessa::logviewer
