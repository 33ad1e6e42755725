#pragma once

// Running the program as built in the update's end-to-end test and benchmark: a private
// /tmp (the single-instance lock is machine-wide), copies of the program with another
// embedded version, the program started in browser mode and called through its bridge as
// the page calls it, and every process of an install folder stopped at the end.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::testing {

// Empty once this process runs in a mount namespace of its own with a tmpfs on /tmp
// (entered before main, while no thread exists); else why not.
const std::string& PrivateTmpProblem();

// A copy of `program` without its debug sections, as a release ships it.
Status StripTo(const std::filesystem::path& program, const std::filesystem::path& out);
// A copy of `program` whose embedded project configuration names version `to` instead of
// `from` (the one occurrence of "version": "<from>").
Status WithVersion(const std::filesystem::path& program, const std::filesystem::path& out,
                   std::string_view from, std::string_view to);

// Starts `program --browser`, its output appended to `out` and `err`. Without a display
// the program it restarts into comes up in browser mode too.
Result<pid_t> StartInBrowserMode(const std::filesystem::path& program,
                                 const std::filesystem::path& out,
                                 const std::filesystem::path& err);
// The bridge addresses the programs printed into `out`, in order.
std::vector<std::string> PrintedUrls(const std::filesystem::path& out);
// One call over the bridge; the reply ({"id", "result"} or {"id", "error"}), or a
// discarded value when none came.
Json BridgeCall(const std::string& url, const std::string& method,
                const Json& args = Json::array());

// SIGTERM, then SIGKILL, to every process whose executable lies in `folder`.
void StopProgramsUnder(const std::filesystem::path& folder);

}  // namespace norvessa::testing
