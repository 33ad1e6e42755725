#pragma once

// Starting programs that must outlive the caller (the restart helper, the relaunched
// program, later the update installer).

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace norvessa::platform {

// The path of the running executable as the system reports it (/proc/self/exe).
Result<std::filesystem::path> ExecutablePath();

// Starts `program` with `args` (not including the program itself) in a new session,
// working directory `cwd`, standard input from /dev/null, without waiting for it. The
// child is reaped by init once the caller has gone; it inherits standard output and error
// and no other descriptor.
Result<pid_t> SpawnDetached(const std::filesystem::path& program,
                            const std::vector<std::string>& args, const std::filesystem::path& cwd);

// What a program run to its end printed and how it ended.
struct RunOutcome {
  std::string out;         // standard output, at most the limit given
  std::string err;         // standard error, at most the limit given
  int exit_status = -1;    // when it exited
  int signal = 0;          // when a signal ended it
  bool timed_out = false;  // killed (SIGKILL) once the time limit passed
};

// Runs `program` with `args` (its environment the caller's, standard input /dev/null, no
// descriptor of the caller's beyond that) and waits for it to end, at most `limit`; a program still running then is killed. Output
// past `max_output` bytes per stream is read and dropped. An error only when it cannot be
// started.
Result<RunOutcome> RunWithLimit(const std::filesystem::path& program,
                                const std::vector<std::string>& args,
                                std::chrono::milliseconds limit, std::size_t max_output = 4096);

}  // namespace norvessa::platform
