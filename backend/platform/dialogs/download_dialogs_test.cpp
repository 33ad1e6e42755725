// Browser mode's save "dialog": a free, reserved name in the download folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "core/base/files.h"
#include "platform/dialogs/dialogs.h"

namespace norvessa::platform {
namespace {
namespace fs = std::filesystem;

class DownloadFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakePrivateTempDir("nv-dialogs-test");
    ASSERT_TRUE(dir);
    root_ = *dir;
    folder_ = root_ / "home" / "Downloads";  // missing until the first save
    dialogs_ = DownloadFolderDialogs([this]() -> Result<fs::path> { return folder_; });
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Save(const std::string& name) {
    auto path = dialogs_->SaveFile({.default_filename = name, .filter = {"PDF", "*.pdf"}});
    EXPECT_TRUE(path) << path.error().message;
    return path ? *path : "";
  }

  fs::path root_, folder_;
  std::shared_ptr<Dialogs> dialogs_;
};

TEST_F(DownloadFolderTest, EachSaveOfOneNameGetsAFreeNameOfItsOwn) {
  struct Case {
    std::string asked;
    std::string given;
  };
  const std::vector<Case> cases = {
      {"a.pdf", "a.pdf"},
      {"a.pdf", "a (1).pdf"},
      {"a.pdf", "a (2).pdf"},
      {"notes", "notes"},
      {"notes", "notes (1)"},
      {".hidden", ".hidden"},
      {".hidden", ".hidden (1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Save(c.asked), (folder_ / c.given).string()) << c.asked;
  }
  struct stat st{};
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(DownloadFolderTest, APageChosenNameNeverLeavesTheFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../../report.pdf", "report.pdf"},
      {"C:\\Users\\x\\bill.pdf", "bill.pdf"},
      {"/etc/passwd", "passwd"},
      {"..", "download"},
      {"dir/", "download (1)"},
      {"", "download (2)"},
  };
  for (const auto& [asked, given] : cases) {
    EXPECT_EQ(Save(asked), (folder_ / given).string()) << asked;
  }
}

TEST_F(DownloadFolderTest, ThereIsNoOpenDialog) {
  auto opened = dialogs_->OpenFile({.title = "Import", .filter = {"Excel", "*.xlsx"}});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, kNoOpenDialogText);
}

}  // namespace
}  // namespace norvessa::platform
