#include "modules/crashreport/task_runner.h"

#include <cxxabi.h>

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "modules/logger/logger.h"

namespace norvessa::crashreport {
namespace {

std::mutex& HookMutex() {
  static std::mutex mu;
  return mu;
}

CrashHook& Hook() {
  static CrashHook hook;
  return hook;
}

void Recovered(const std::string& name, const std::string& panic) {
  if (auto log = logger::ProcessLogger()) {
    log->Error("recovered from a panic in a background task",
               {{"component", "app"}, {"task", name}, {"panic", panic}});
  }
  CrashHook hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  if (!hook) return;
  try {
    hook(name, panic);
  } catch (...) {
    // Crash reporting never fails its caller, and the thread must still end quietly.
  }
}

}  // namespace

CrashHook SetCrashHook(CrashHook hook) {
  std::lock_guard lock(HookMutex());
  return std::exchange(Hook(), std::move(hook));
}

std::jthread RunGuarded(std::string name, Task task) {
  return std::jthread([name = std::move(name), task = std::move(task)](std::stop_token stop) {
    std::string panic;
    try {
      task(stop);
      return;
    } catch (abi::__forced_unwind&) {
      throw;  // thread cancellation must unwind
    } catch (const std::exception& e) {
      panic = e.what();
    } catch (...) {
      panic = "unknown exception";
    }
    Recovered(name, panic);
  });
}

}  // namespace norvessa::crashreport
