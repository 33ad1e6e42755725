/*
 * Checks the version fallback, the unexpected-failure exit and the data folder. These tests change
 * state that belongs to the whole process, the log sink and environment variables, so the order of
 * steps inside each one matters.
 */
#include "main/startup.h"

#include <sys/stat.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/base/log.h"

namespace norvessa::startup {
namespace {
namespace fs = std::filesystem;

TEST(AppVersion, EmbeddedConfigurationAndItsFailures) {
  EXPECT_EQ(GetAppVersion(), "1.0.17");
  std::vector<std::string> lines;
  // The sink writes into a local vector, so the previous one is put back before the test ends.
  auto previous = log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(VersionFromConfig(R"({"name":"norvessa","version":"2.0.0"})"), "2.0.0");
  EXPECT_EQ(VersionFromConfig(R"({"name":"norvessa"})"), "");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(VersionFromConfig("{broken"), "1.0.17");
  // A version of the wrong type fails to decode, unlike a missing one, so it brings the fallback
  // and the second log line.
  EXPECT_EQ(VersionFromConfig(R"({"version":5})"), "1.0.17");
  log::SetSink(previous);
  ASSERT_EQ(lines.size(), 2u);
  // Only the prefix is compared, since the rest is the parser's own wording.
  EXPECT_EQ(lines[0].rfind("startup: cannot parse the project configuration: ", 0), 0u);
}

TEST(UnexpectedFailure, GoesToStandardErrorAndNotToTheLog) {
  fs::path tmp = MakePrivateTempDir("nv-unexpected").value();
  const fs::path log_file = tmp / "log";
  // The log of the ended process: every line it would have written lands in this file.
  auto write_log = [log_file](std::string_view line) {
    if (FILE* f = std::fopen(log_file.c_str(), "a")) {
      std::fprintf(f, "%.*s\n", static_cast<int>(line.size()), line.data());
      std::fclose(f);
    }
  };
  // The statement runs in a child process, so the sink set there is gone afterwards; a file is
  // what the parent can still look at.
  EXPECT_EXIT(
      {
        log::SetSink(write_log);
        EndOnUnexpectedFailure("settings store unreadable");
      },
      ::testing::ExitedWithCode(1), "unexpected failure: settings store unreadable");
  EXPECT_FALSE(fs::exists(log_file));
  fs::remove_all(tmp);
}

TEST(AppDataDirectory, FromTheEnvironment) {
  fs::path tmp = MakePrivateTempDir("nv-datadir").value();
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", tmp.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  fs::path d = GetAppDataDirectory();
  EXPECT_EQ(d, tmp / ".local" / "share" / "norvessa");
  struct stat st;
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
  // HOME is still set here, so this shows that XDG_DATA_HOME wins.
  EXPECT_EQ(GetAppDataDirectory(), tmp / "xdg" / "norvessa");
  EXPECT_TRUE(fs::is_directory(tmp / "xdg" / "norvessa"));

  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(GetAppDataDirectory(), fs::path("norvessa"));
  ::setenv("HOME", old_home.c_str(), 1);
  fs::remove_all(tmp);
}

}  // namespace
}  // namespace norvessa::startup
