#pragma once

// Starting programs that must outlive the caller (the restart helper, the relaunched
// program, later the update installer).

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace norvessa::platform {

// The path of the running executable as the system reports it (/proc/self/exe).
Result<std::filesystem::path> ExecutablePath();

// Starts `program` with `args` (not including the program itself) in a new session,
// working directory `cwd`, standard input from /dev/null, without waiting for it. The
// child is reaped by init once the caller has gone; descriptors opened close-on-exec are
// not inherited.
Result<pid_t> SpawnDetached(const std::filesystem::path& program,
                            const std::vector<std::string>& args,
                            const std::filesystem::path& cwd);

}  // namespace norvessa::platform
