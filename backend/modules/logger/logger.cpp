/*
 * Encodes log entries as JSON lines of bounded length and sets up the process-wide logger that
 * receives them. Init builds a Logger over a rotating file and installs two sinks: plain lines
 * pass through a Bridge, entries with fields go straight to Logger::Log, and both end in
 * EncodeEntryWithin and the writer. The current logger and the bridge observer are shared under
 * one mutex, held just long enough to copy or swap them and not during writes or syncs. Shutdown
 * detaches the sinks before it gives up the logger.
 */
#include "modules/logger/logger.h"

#include "core/base/time_text.h"
#include "core/base/paths.h"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "core/base/files.h"
#include "core/base/log.h"
#include "modules/logger/bridge.h"
#include "modules/logger/rotating_file.h"

namespace norvessa::logger {
namespace fs = std::filesystem;

namespace {

// The indent of -1 gives compact output, and line feeds inside strings are escaped, so an entry
// stays on one line. With `replace`, invalid UTF-8 becomes U+FFFD instead of making dump throw.
std::string DumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Globals {
  std::mutex mu;
  std::shared_ptr<Logger> logger;
  BridgeObserver observer;
};

// Built at the first call, which C++ makes thread-safe, so it does not depend on the order in
// which other statics are initialised.
Globals& G() {
  static Globals g;
  return g;
}

// Each bridge gets this forwarder in place of the observer itself. The observer is looked up anew
// for every line, so one set before or after an Init takes effect either way.
void ObserveBridgeInput(std::string_view line) {
  BridgeObserver observer;
  {
    std::lock_guard lock(G().mu);
    observer = G().observer;
  }
  if (observer) observer(line);
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug:
      return "debug";
    case Level::kInfo:
      return "info";
    case Level::kWarn:
      return "warn";
    case Level::kError:
      return "error";
  }
  // Reached only for a value outside the enumerators, for instance from a cast.
  return "info";
}

std::string FormatLocalTime(TimePoint time) { return FormatRfc3339Nano(time, true); }

// Joined by hand so that the keys keep their order, with every key and value still passing through
// DumpJson for escaping.
std::string EncodeEntry(Level level, TimePoint time, std::string_view msg,
                        const std::vector<Field>& fields) {
  std::string out = "{\"level\":";
  out += DumpJson(Json(std::string(LevelName(level))));
  out += ",\"time\":";
  out += DumpJson(Json(FormatLocalTime(time)));
  out += ",\"msg\":";
  out += DumpJson(Json(std::string(msg)));
  for (const Field& f : fields) {
    out += ',';
    out += DumpJson(Json(f.key));
    out += ':';
    out += DumpJson(f.value);
  }
  // The line feed is part of the returned size, so the limit in EncodeEntryWithin counts it too.
  out += "}\n";
  return out;
}

namespace {

// Formatted through fmt::runtime, so the compiler does not check it: it must keep exactly one
// placeholder, for the byte count.
constexpr std::string_view kCutMarker = "\u2026[truncated {} bytes]";

// The length of the longest prefix of `text` within `n` bytes that ends on a character
// boundary (a continuation byte is never the first byte left out).
std::size_t Utf8Floor(std::string_view text, std::size_t n) {
  if (n >= text.size()) return text.size();
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

std::string CutText(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // The marker's own length depends on N; the widest N is the whole text.
  std::size_t marker = fmt::format(fmt::runtime(kCutMarker), text.size()).size();
  // For 1000 ASCII bytes and a limit of 100 the marker is reckoned at 25, so 75 bytes are kept;
  // the real marker names 925 and takes 24, 99 in all. The comparison keeps the unsigned
  // subtraction from wrapping, and then nothing but the marker remains.
  std::size_t keep = Utf8Floor(text, max_bytes > marker ? max_bytes - marker : 0);
  return std::string(text.substr(0, keep)) +
         fmt::format(fmt::runtime(kCutMarker), text.size() - keep);
}

std::string EncodeEntryWithin(Level level, TimePoint time, std::string_view msg,
                              const std::vector<Field>& fields, std::size_t max_bytes) {
  std::string line = EncodeEntry(level, time, msg, fields);
  if (line.size() <= max_bytes) return line;
  // Each text is cut from its original, so a marker counts what that text lost in all.
  std::string message(msg);
  std::vector<Field> cut_fields = fields;
  // These are byte budgets for the original texts. A field that is not a string gets 0, so it is
  // not chosen for cutting while any text has budget left.
  std::size_t msg_keep = msg.size();
  std::vector<std::size_t> field_keep(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    field_keep[i] = fields[i].value.is_string()
                        ? fields[i].value.get_ref<const std::string&>().size()
                        : 0;
  }
  // The round limit bounds the work. If the budgets or the rounds run out first, the line is
  // returned as it then stands.
  for (int round = 0; round < 64 && line.size() > max_bytes; ++round) {
    std::size_t over = line.size() - max_bytes;
    // The longest text still standing loses what is over (escapes may make a text longer
    // in the line than in memory, so the next round takes what is still over).
    std::size_t* keep = &msg_keep;
    // The comparison is strict, so on a tie the message is cut before a field, and an earlier
    // field before a later one.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (field_keep[i] > *keep) keep = &field_keep[i];
    }
    // For a line of 70000 bytes and a limit of 65536, 4464 are over, so a message budget of 69000
    // drops by 4464 + 32 to 64504.
    if (*keep == 0) break;  // nothing left to cut: numbers and names alone
    *keep = *keep > over + 32 ? *keep - over - 32 : 0;
    message = msg_keep < msg.size() ? CutText(msg, msg_keep) : std::string(msg);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].value.is_string()) continue;
      const auto& original = fields[i].value.get_ref<const std::string&>();
      cut_fields[i].value = original.size() > field_keep[i] ? CutText(original, field_keep[i])
                                                             : original;
    }
    line = EncodeEntry(level, time, message, cut_fields);
  }
  return line;
}

Logger::Logger(std::shared_ptr<EntryWriter> writer, std::shared_ptr<const Clock> clock)
    : writer_(std::move(writer)), clock_(std::move(clock)) {}

void Logger::Log(Level level, std::string_view msg, std::vector<Field> fields) {
  // Relies on the enumerators being ordered by severity, with debug below info.
  if (level < Level::kInfo) return;
  // Points into `fields`, which push_back below may reallocate. That is harmless because the push
  // happens only when this pointer is null.
  const Field* component = nullptr;
  for (const Field& f : fields) {
    if (f.key == "component") {
      component = &f;
      break;
    }
  }
  std::string message;
  if (component == nullptr) {
    ComponentSplit split = SplitComponent(msg);
    message = Redact(split.rest);
    fields.push_back(Field{"component", Json(std::move(split.component))});
  } else if (component->value.is_string() &&
             component->value.get_ref<const std::string&>() == "frontend") {
    message = Redact(msg);
  } else {
    message = std::string(msg);
  }
  // The time is taken here, so a line that came through the bridge is stamped when written, not
  // when the bridge checked its window.
  writer_->Write(EncodeEntryWithin(level, clock_->Now(), message, fields));
}

void Logger::Sync() { writer_->Sync(); }

Result<fs::path> DataDir() { return DataDirectory(); }

Status Init(const fs::path& data_dir, Options options) {
  // Failing here leaves the sinks and the current logger untouched, so an earlier Init stays in
  // force.
  NV_RETURN_IF_ERROR(EnsureDir(data_dir, 0700));
  RotationOptions rotation;
  rotation.max_bytes = options.max_file_bytes;
  auto writer = std::make_shared<RotatingFile>(data_dir, options.clock, rotation);
  auto log = std::make_shared<Logger>(std::move(writer), options.clock);
  std::shared_ptr<Logger> previous;
  {
    std::lock_guard lock(G().mu);
    previous = std::exchange(G().logger, log);
  }
  // A new bridge starts with an empty tracker, so counts of lines held before a second Init are
  // not carried over.
  auto bridge = std::make_shared<Bridge>(log);
  bridge->SetObserver(ObserveBridgeInput);
  // The sinks own the bridge and the logger through shared pointers, which keeps both alive until
  // the sinks are replaced.
  log::SetSink([bridge](std::string_view line) { bridge->Write(line); });
  // This path skips the bridge: the caller's level stands, and repeats are not held back.
  log::SetEntrySink([log](log::Level level, std::string_view msg, std::vector<Field> fields) {
    log->Log(level, msg, std::move(fields));
  });
  // Synced after the new sinks are in place, so that lines now arriving go to the new logger. It
  // also runs outside the lock, as Sync may wait for background work.
  if (previous) previous->Sync();
  log->Info("log file opened");
  return Ok();
}

Status Init() {
  NV_ASSIGN_OR_RETURN(fs::path dir, DataDir());
  return Init(dir);
}

// Returns an owning copy, so a caller can go on using the logger while Shutdown or another Init
// replaces it.
std::shared_ptr<Logger> ProcessLogger() {
  std::lock_guard lock(G().mu);
  return G().logger;
}

void Flush() {
  if (auto log = ProcessLogger()) log->Sync();
}

void Shutdown() {
  // The sinks go first, so that new plain lines stop being routed to the logger before its final
  // Sync.
  log::SetSink({});
  log::SetEntrySink({});
  std::shared_ptr<Logger> log;
  {
    std::lock_guard lock(G().mu);
    log = std::exchange(G().logger, nullptr);
  }
  if (log) log->Sync();
}

void LogFrontendError(std::string_view context, std::string_view message) {
  auto log = ProcessLogger();
  if (!log) return;
  // Room for the context and the entry's own keys, so the record is not cut a second time.
  constexpr std::size_t kEnvelope = 512;
  // With a 20-byte context the room is 65536 - 512 - 20 = 65004 bytes. The comparison keeps the
  // unsigned subtraction from wrapping on a huge context. Escaping can still lengthen the text, in
  // which case EncodeEntryWithin cuts again.
  const std::size_t room =
      kMaxRecordBytes > kEnvelope + context.size() ? kMaxRecordBytes - kEnvelope - context.size()
                                                   : 0;
  // The "frontend" component also makes Logger::Log cut URL queries, which it does not do for
  // other entries that name their component.
  log->Error(fmt::format("{}: {}", context, CutText(message, room)), {{"component", "frontend"}});
}

// Handing back the previous observer lets a caller restore it afterwards.
BridgeObserver SetBridgeObserver(BridgeObserver observer) {
  std::lock_guard lock(G().mu);
  return std::exchange(G().observer, std::move(observer));
}

}  // namespace norvessa::logger
