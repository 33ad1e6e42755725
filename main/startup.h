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

// The line a start-up failure that ends the process writes to standard error, beside its
// log line: the program has no console on the desktop, but whoever started it from a
// terminal or a service manager must learn why, also when the log is what failed. It names
// what failed, the file and the cause; the causes of these steps never hold a key.
std::string StartupFailureLine(std::string_view what, const std::filesystem::path& file,
                               std::string_view cause);
void WriteStartupFailure(std::string_view what, const std::filesystem::path& file,
                         std::string_view cause);

// The file a failed database opening is about: the key file when the key is what failed,
// else the database itself.
std::filesystem::path DatabaseFailureFile(const std::filesystem::path& data_dir,
                                          std::string_view cause);

// Ends a start whose failure nothing else handled, once its crash report is made: the
// failure goes to standard error alone (the log gets no line of its own) and the process
// exits with status 1.
[[noreturn]] void EndOnUnexpectedFailure(std::string_view what);

}  // namespace norvessa::startup
