#pragma once

// The process's structured log: one JSON line per entry in app.log of the data folder.
// Modules write plain lines with LOG(...) (core/base/log.h); after Init those lines pass
// through the log bridge (bridge.h), which turns each one into an entry here. Modules that
// have typed fields call ProcessLogger() directly.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/log.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::logger {

using Level = log::Level;

std::string_view LevelName(Level level);

// One field of an entry; the value is written in its natural JSON form.
using Field = log::Field;

// Where encoded entries go (one line each, ending in a line feed).
class EntryWriter {
 public:
  virtual ~EntryWriter() = default;
  virtual void Write(std::string_view line) = 0;
  // Makes every written entry durable and waits for background work of the writer.
  virtual void Sync() = 0;
};

class Logger {
 public:
  Logger(std::shared_ptr<EntryWriter> writer, std::shared_ptr<const Clock> clock);

  // Entries below info are dropped. An entry without a "component" field takes its
  // component from the message's tag or prefix (else "app") and has URL queries cut; an
  // entry with one is written as given, except that interface reports (component
  // "frontend") have URL queries cut too, since interface texts can carry search terms.
  void Log(Level level, std::string_view msg, std::vector<Field> fields = {});
  void Debug(std::string_view msg, std::vector<Field> fields = {}) {
    Log(Level::kDebug, msg, std::move(fields));
  }
  void Info(std::string_view msg, std::vector<Field> fields = {}) {
    Log(Level::kInfo, msg, std::move(fields));
  }
  void Warn(std::string_view msg, std::vector<Field> fields = {}) {
    Log(Level::kWarn, msg, std::move(fields));
  }
  void Error(std::string_view msg, std::vector<Field> fields = {}) {
    Log(Level::kError, msg, std::move(fields));
  }
  void Sync();

  const std::shared_ptr<const Clock>& clock() const { return clock_; }

 private:
  std::shared_ptr<EntryWriter> writer_;
  std::shared_ptr<const Clock> clock_;
};

// The entry's JSON line: level, time, msg, then the fields in the order given.
std::string EncodeEntry(Level level, TimePoint time, std::string_view msg,
                        const std::vector<Field>& fields);

// Local time with its offset, RFC 3339 with nanoseconds, trailing zeros of the fraction
// trimmed ("2025-03-01T11:20:30.1234+01:00"; a zero offset is written "Z").
std::string FormatLocalTime(TimePoint time);

// The data folder: $XDG_DATA_HOME/norvessa, else ~/.local/share/norvessa.
Result<std::filesystem::path> DataDir();

inline constexpr const char* kLogFileName = "app.log";
// The longest record written, its line feed included: a longer one has its longest texts
// cut, so that every line of the log stays readable by the log viewer.
inline constexpr std::size_t kMaxRecordBytes = 64 * 1024;

// `text` whole when it holds at most `max_bytes`; else its first bytes (cut at a character
// boundary) followed by "…[truncated N bytes]", N the bytes left out, all of it within
// `max_bytes`.
std::string CutText(std::string_view text, std::size_t max_bytes);

// The entry's JSON line, cut to at most `max_bytes` when longer: the message, then the
// longest text fields, lose their ends (CutText) until the line fits.
std::string EncodeEntryWithin(Level level, TimePoint time, std::string_view msg,
                              const std::vector<Field>& fields,
                              std::size_t max_bytes = kMaxRecordBytes);
inline constexpr uint64_t kMaxLogFileBytes = 10ull * 1024 * 1024;

struct Options {
  std::shared_ptr<const Clock> clock = SystemClock::Shared();
  uint64_t max_file_bytes = kMaxLogFileBytes;
};

// Creates the data folder (0700) when it is missing, makes the structured logger over
// app.log in it, stores it as ProcessLogger, installs the log bridge as the sink of the
// plain line logger and writes "log file opened". Fails only when the folder cannot be
// found or created; the file itself is opened at the first write.
Status Init(const std::filesystem::path& data_dir, Options options = {});
Status Init();

// The structured logger; empty until Init succeeds.
std::shared_ptr<Logger> ProcessLogger();

// Flushes the log (start-up calls it at shutdown). Does nothing before Init.
void Flush();

// Flushes, puts plain lines back on standard error and empties ProcessLogger.
void Shutdown();

// The entry point of the interface's error reports: "<context>: <message>" at error level
// under component "frontend", the message cut (CutText) so that the record fits.
void LogFrontendError(std::string_view context, std::string_view message);

}  // namespace norvessa::logger
