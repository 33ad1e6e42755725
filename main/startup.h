#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norvessa::startup {

// The version this build carries, from the embedded project configuration. A document
// that does not decode is logged and gives the release's version; one without a version
// gives the empty text.
std::string GetAppVersion();
// The same rule over a given document (for tests).
std::string VersionFromConfig(std::string_view document);

// The data directory: $XDG_DATA_HOME/norvessa, else ~/.local/share/norvessa, created with
// its parents, mode 0700. With neither variable set the relative path "norvessa" is
// returned and nothing is created.
std::filesystem::path GetAppDataDirectory();

// Ends a start whose failure nothing else handled, once its crash report is made: the
// failure goes to standard error alone (the log gets no line of its own) and the process
// exits with status 1.
[[noreturn]] void EndOnUnexpectedFailure(std::string_view what);

}  // namespace norvessa::startup
