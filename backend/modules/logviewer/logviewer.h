#pragma once

// Reading the station's log files for the interface: every line of app.log, of its rotated
// files and of their gzip forms becomes one uniform entry, with its time in UTC.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"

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

inline constexpr size_t kMaxLineBytes = 1024 * 1024;

class LogsApp {
 public:
  // Reads the log folder of the data directory, found again at every call.
  explicit LogsApp(std::shared_ptr<const Clock> clock = SystemClock::Shared());
  // Reads the given folder.
  explicit LogsApp(std::filesystem::path log_dir,
                   std::shared_ptr<const Clock> clock = SystemClock::Shared());

  // The log files, newest first; a missing folder gives none.
  Result<std::vector<LogFileInfo>> ListLogFiles() const;

  // The entries of one log file, newest first, at most `limit` when it is above 0. Only
  // names that pass the log-file rule are opened ("invalid log file name" otherwise): the
  // folder also holds the station's keys.
  Result<std::vector<LogEntry>> ReadLogEntries(std::string_view name, int64_t limit) const;

 private:
  Result<std::filesystem::path> LogDir() const;

  std::optional<std::filesystem::path> log_dir_;
  std::shared_ptr<const Clock> clock_;
};

// A log file's name: it begins with "app" and contains ".log".
bool IsLogFileName(std::string_view name);

struct FileEntries {
  std::vector<LogEntry> entries;  // in file order
  std::optional<Error> error;     // what stopped the reading, if anything
};

// Reads a log file (gzip when the name ends in ".gz"); entries before `earliest` are
// skipped. A line over 1 MiB stops the reading with an error.
FileEntries ReadEntriesFromFile(const std::filesystem::path& path,
                                std::optional<TimePoint> earliest, TimePoint now);

LogEntry ParseLine(std::string_view line, TimePoint now);

// RFC 3339 with or without a colon in the zone, as UTC with nanoseconds and trailing zeros
// trimmed; a text that does not parse gives `now` in the same form.
std::string NormalizeTime(std::string_view text, TimePoint now);
std::optional<TimePoint> ParseRfc3339(std::string_view text);
std::string FormatUtcNano(TimePoint t);

// {"time":..,"level":..,"component":..,"msg":..} and then the extra members that are not
// one of those keys, sorted by name, each with its raw JSON text unchanged.
std::string CanonicalLine(std::string_view time, std::string_view level, std::string_view component,
                          std::string_view msg, const std::map<std::string, std::string>* extras);

}  // namespace norvessa::logviewer
