/*
 * Gives start-up its version text and data folder, and writes its failures straight to standard
 * error, without the log, so that they can be told before the log is open.
 */
#include "main/startup.h"

#include <cstdio>
#include <cstdlib>

#include "core/base/files.h"
#include "core/base/json_record.h"
#include "core/base/paths.h"
#include "core/base/log.h"
#include "project_config.h"

namespace norvessa::startup {
namespace {

// The tests expect this same text both from the embedded configuration and from the fallback, so
// the three change together.
constexpr char kReleaseVersion[] = "1.0.17";

struct ProjectConfig {
  std::string name;
  std::string version;
  NV_JSON_FIELDS(ProjectConfig, NV_FIELD("name", name), NV_FIELD("version", version))
};

}  // namespace

std::string VersionFromConfig(std::string_view document) {
  auto config = jsonrec::ParseJson<ProjectConfig>(document);
  if (!config) {
    LOG("startup: cannot parse the project configuration: {}", config.error());
    return kReleaseVersion;
  }
  return config->version;
}

std::string GetAppVersion() {
  auto doc = project_config::Find("project.json");
  // A document that is not found goes through the parser as empty text and needs no branch of its
  // own.
  return VersionFromConfig(doc ? *doc : std::string_view{});
}

std::filesystem::path GetAppDataDirectory() {
  auto dir = DataDirectory();
  if (!dir) return "norvessa";
  // A failure here surfaces at the first step that writes into the folder (the log).
  (void)EnsureDir(*dir, 0700);
  return *dir;
}

std::string StartupFailureLine(std::string_view what, const std::filesystem::path& file,
                               std::string_view cause) {
  return fmt::format("norvessa: {} ({}): {}", what, file.string(), cause);
}

void WriteStartupFailure(std::string_view what, const std::filesystem::path& file,
                         std::string_view cause) {
  std::string line = StartupFailureLine(what, file, cause);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Callers go on to end the process with _Exit, which need not flush stdio.
  std::fflush(stderr);
}

std::filesystem::path DatabaseFailureFile(const std::filesystem::path& data_dir,
                                          std::string_view cause) {
  // The choice rests on the wording of the error, so a changed message would name the database
  // file instead.
  if (cause.find("encryption key") != std::string_view::npos) {
    return data_dir / ".db_encryption_key";
  }
  return data_dir / "app.db";
}

void EndOnUnexpectedFailure(std::string_view what) {
  // The length is passed along because a string_view need not end in a null character.
  std::fprintf(stderr, "unexpected failure: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace norvessa::startup
