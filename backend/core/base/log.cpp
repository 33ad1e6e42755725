#include "core/base/log.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace norvessa::log {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<Sink>& CurrentSink() {
  static std::shared_ptr<Sink> sink;
  return sink;
}

}  // namespace

Sink SetSink(Sink sink) {
  std::lock_guard lock(SinkMutex());
  auto& cur = CurrentSink();
  Sink previous = cur ? *cur : Sink{};
  cur = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
  return previous;
}

void Write(std::string_view line) {
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard lock(SinkMutex());
    sink = CurrentSink();
  }
  if (sink) {
    (*sink)(line);
    return;
  }
  std::string out(line);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
}

namespace {

std::shared_ptr<EntrySink>& CurrentEntrySink() {
  static std::shared_ptr<EntrySink> sink;
  return sink;
}

}  // namespace

EntrySink SetEntrySink(EntrySink sink) {
  std::lock_guard lock(SinkMutex());
  auto& cur = CurrentEntrySink();
  EntrySink previous = cur ? *cur : EntrySink{};
  cur = sink ? std::make_shared<EntrySink>(std::move(sink)) : nullptr;
  return previous;
}

void Entry(Level level, std::string_view msg, std::vector<Field> fields) {
  std::shared_ptr<EntrySink> sink;
  {
    std::lock_guard lock(SinkMutex());
    sink = CurrentEntrySink();
  }
  if (sink) {
    (*sink)(level, msg, std::move(fields));
    return;
  }
  if (level == Level::kDebug) return;
  std::string line(msg);
  for (const auto& f : fields) {
    line += ' ';
    line += f.key;
    line += '=';
    line += f.value.is_string() ? f.value.get<std::string>() : f.value.dump();
  }
  Write(line);
}

}  // namespace norvessa::log
