// Saving an export on the user's station over scripted dialogs, and in browser mode into a
// real download folder under a temporary HOME.

#include "routes/exports/services.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/security/base64.h"
#include "platform/dialogs/fake_dialogs.h"

namespace norvessa::routes::exports {
namespace {
namespace fs = std::filesystem;

// Begins with a byte order mark, so the round trip also covers bytes outside ASCII. The last hex
// escape ends at "N"; a header starting with a letter from A to F would be read as part of it.
const std::string kCsv = "\xEF\xBB\xBFNom,Prenom\nBenali,Amina\n";

std::string B64(std::string_view bytes) {
  return security::Base64Encode(bytes, security::Padding::kPadded);
}

// A file that cannot be read gives a marker text, so the comparison fails with a readable message.
std::string ReadBack(const fs::path& path) {
  auto text = ReadFile(path);
  return text ? *text : "<missing>";
}

// Sorted because a directory iterator gives its entries in no fixed order.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Fixture whose service and test body share one FakeDialogs: the test scripts the dialog's answer,
// calls the service, then looks at what was asked and at the files in a private temporary folder.
class SaveCsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakePrivateTempDir("nv-csv-save-test");
    ASSERT_TRUE(dir);
    dir_ = *dir;
    service_.Startup(dialogs_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::shared_ptr<platform::FakeDialogs> dialogs_ = std::make_shared<platform::FakeDialogs>();
  ExportService service_;
};

TEST_F(SaveCsvTest, TextThatIsNotBase64OpensNoDialog) {
  // Three ways to be wrong: characters outside the alphabet, a full group of four followed by a
  // stray "=", which makes five characters, and plain CSV with its comma.
  for (const std::string text : {"not base64!", "QUJD=", "Nom,Prenom"}) {
    auto saved = service_.SaveGeneratedCSV(text, "patients.csv");
    EXPECT_FALSE(saved.success) << text;
    EXPECT_EQ(saved.message, "Invalid CSV data") << text;
    EXPECT_EQ(saved.error, "illegal base64 data");
  }
  EXPECT_TRUE(dialogs_->Saves().empty());
}

TEST_F(SaveCsvTest, TheFileIsWrittenWhereTheUserChose) {
  const fs::path target = dir_ / "chosen.csv";
  // The scripted path is what the user would have chosen in the dialog.
  dialogs_->Script(target.string());
  auto saved = service_.SaveGeneratedCSV(B64(kCsv), "patients.csv");
  ASSERT_TRUE(saved.success) << saved.error;
  EXPECT_EQ(saved.message, "Export saved");
  EXPECT_EQ(saved.data, target.string());
  EXPECT_EQ(ReadBack(target), kCsv);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: the owner may write, everyone may
  // read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  auto asked = dialogs_->Saves();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "");
  EXPECT_EQ(asked[0].default_filename, "patients.csv");
  EXPECT_EQ(asked[0].filter.display_name, "CSV (*.csv)");
  EXPECT_EQ(asked[0].filter.pattern, "*.csv");
}

TEST_F(SaveCsvTest, CancellingAndDialogFailures) {
  // An empty path stands for a cancelled dialog, which counts as a success with no path in `data`.
  dialogs_->Script(std::string());
  auto cancelled = service_.SaveGeneratedCSV(B64(kCsv), "a.csv");
  EXPECT_TRUE(cancelled.success);
  EXPECT_EQ(cancelled.message, "Export cancelled");
  EXPECT_EQ(cancelled.data, "");
  EXPECT_EQ(cancelled.error, "");

  // Here the dialog itself fails, and its own text has to reach the envelope's `error`.
  dialogs_->Script(Fail(MakeError("no display")));
  auto failed = service_.SaveGeneratedCSV(B64(kCsv), "a.csv");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.message, "Failed to open the save dialog");
  EXPECT_EQ(failed.error, "no display");

  // Startup was not called on this service, so it has no dialogs; the answer must still be an
  // envelope.
  ExportService unstarted;
  auto early = unstarted.SaveGeneratedCSV(B64(kCsv), "a.csv");
  EXPECT_EQ(early.message, "Failed to open the save dialog");
  EXPECT_EQ(early.error, "the window has not started");
  // None of the three calls may have left a file behind.
  EXPECT_TRUE(Names(dir_).empty());
}

TEST_F(SaveCsvTest, AWriteThatFailsHalfwayKeepsTheFileItWouldHaveReplaced) {
  const fs::path target = dir_ / "patients.csv";
  ASSERT_TRUE(WriteFileAtomic(target, "the old export", 0644));
  // More than 64 KiB, well past the 4096 bytes allowed below, so the write cannot finish.
  const std::string big = kCsv + std::string(64 * 1024, 'x');

  // Files may grow to 4 KiB only: the write stops partway, as on a full disk.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that the service can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Lowers the soft limit alone; the hard limit stays, so the old value can be put back without
  // privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  dialogs_->Script(target.string());
  auto saved = service_.SaveGeneratedCSV(B64(big), "patients.csv");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // Limit and handler hold for the whole process, so both are restored before the checks and the
  // later tests run.
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(saved.success);
  EXPECT_EQ(saved.message, "Failed to write the CSV file");
  EXPECT_FALSE(saved.error.empty());
  EXPECT_EQ(ReadBack(target), "the old export");
  // A single name shows that no partial or temporary file stays beside the old export.
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"patients.csv"});
}

// Browser mode, in a child process so that GLib reads this HOME afresh.
std::string SaveInBrowserMode(const fs::path& home) {
  // The pipe brings the child's answer back, since the child's memory is not shared with the test.
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ExportService service;
    service.Startup(platform::DownloadFolderDialogs());
    auto saved = service.SaveGeneratedCSV(B64(kCsv), "appointments.csv");
    const std::string out = saved.success ? saved.message + "\n" + saved.data
                                          : "FAILED " + saved.message + ": " + saved.error;
    // Leaves with _exit so that the child does not run the exit handlers or flush the buffers it
    // inherited from the test program.
    if (::write(pipe_fds[1], out.data(), out.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[4096];
  // Reads until the end of the pipe, which comes once every write end is closed; that is why the
  // parent closes its own copy first.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return text;
}

TEST_F(SaveCsvTest, BrowserModeSavesIntoTheDownloadFolderAndNamesThePath) {
  const fs::path home = dir_ / "home";
  // Creates the configuration folder but not Downloads, so the save has to work without that
  // folder being there beforehand.
  fs::create_directories(home / ".config");
  const fs::path expected = home / "Downloads" / "appointments.csv";
  // The child joins message and path with a line break, so one comparison checks both.
  EXPECT_EQ(SaveInBrowserMode(home), "Export saved\n" + expected.string());
  EXPECT_EQ(ReadBack(expected), kCsv);
}

}  // namespace
}  // namespace norvessa::routes::exports
