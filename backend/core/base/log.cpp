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

}  // namespace norvessa::log
