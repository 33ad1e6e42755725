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

std::string DumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Globals {
  std::mutex mu;
  std::shared_ptr<Logger> logger;
  BridgeObserver observer;
};

Globals& G() {
  static Globals g;
  return g;
}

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
  return "info";
}

std::string FormatLocalTime(TimePoint time) { return FormatRfc3339Nano(time, true); }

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
  out += "}\n";
  return out;
}

Logger::Logger(std::shared_ptr<EntryWriter> writer, std::shared_ptr<const Clock> clock)
    : writer_(std::move(writer)), clock_(std::move(clock)) {}

void Logger::Log(Level level, std::string_view msg, std::vector<Field> fields) {
  if (level < Level::kInfo) return;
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
  writer_->Write(EncodeEntry(level, clock_->Now(), message, fields));
}

void Logger::Sync() { writer_->Sync(); }

Result<fs::path> DataDir() { return DataDirectory(); }

Status Init(const fs::path& data_dir, Options options) {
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
  auto bridge = std::make_shared<Bridge>(log);
  bridge->SetObserver(ObserveBridgeInput);
  log::SetSink([bridge](std::string_view line) { bridge->Write(line); });
  log::SetEntrySink([log](log::Level level, std::string_view msg, std::vector<Field> fields) {
    log->Log(level, msg, std::move(fields));
  });
  if (previous) previous->Sync();
  log->Info("log file opened");
  return Ok();
}

Status Init() {
  NV_ASSIGN_OR_RETURN(fs::path dir, DataDir());
  return Init(dir);
}

std::shared_ptr<Logger> ProcessLogger() {
  std::lock_guard lock(G().mu);
  return G().logger;
}

void Flush() {
  if (auto log = ProcessLogger()) log->Sync();
}

void Shutdown() {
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
  log->Error(fmt::format("{}: {}", context, message), {{"component", "frontend"}});
}

BridgeObserver SetBridgeObserver(BridgeObserver observer) {
  std::lock_guard lock(G().mu);
  return std::exchange(G().observer, std::move(observer));
}

}  // namespace norvessa::logger
