#pragma once

// The guarded task runner: every background task of the program starts here. The task runs
// on its own std::jthread; an exception that escapes it is caught, logged and handed to the
// crash hook, and the task is not restarted, so one faulty loop never ends the process.

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace norvessa::crashreport {

using Task = std::function<void(std::stop_token)>;

// Receives the task's name and the crash value's text after the crash has been logged.
using CrashHook = std::function<void(std::string_view task, std::string_view panic)>;

// Replaces the hook (empty: the crash is only logged); returns the previous one.
CrashHook SetCrashHook(CrashHook hook);

// Starts `task` under `name` and returns at once. The returned thread owns the task: its
// destruction requests a stop and waits for the task to return.
std::jthread RunGuarded(std::string name, Task task);

}  // namespace norvessa::crashreport
