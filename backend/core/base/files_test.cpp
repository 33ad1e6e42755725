/*
 * Runs the file functions against a real folder: each test gets its own private temporary one,
 * removed with its content afterwards. Modes are checked on the resulting files and folders, and
 * the race test uses real threads.
 */
#include "core/base/files.h"
#include "core/base/testing/file_mode.h"

#include <sys/stat.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace norvessa {
namespace {
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakePrivateTempDir("nv-files-test").value(); }
  void TearDown() override { fs::remove_all(dir_); }
  static mode_t ModeOf(const fs::path& p) { return norvessa::testing::ModeOf(p); }
  fs::path dir_;
};

TEST_F(FilesTest, PrivateTempDirIsOwnerOnly) { EXPECT_EQ(ModeOf(dir_), 0700u); }

TEST_F(FilesTest, AtomicWriteReplacesWithExactModeAndLeavesNoTemporary) {
  fs::path p = dir_ / "settings.json";
  ASSERT_TRUE(WriteFileAtomic(p, "one", 0600));
  // The second write swaps in a new file with its own mode, so 0644 takes effect and the earlier
  // 0600 is not inherited.
  ASSERT_TRUE(WriteFileAtomic(p, "two", 0644));
  EXPECT_EQ(ReadFile(p).value(), "two");
  EXPECT_EQ(ModeOf(p), 0644u);
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(FilesTest, AtomicWriteIntoMissingFolderFails) {
  // The temporary file is created beside the target, so the missing parent already fails its open.
  auto r = WriteFileAtomic(dir_ / "missing" / "x", "data", 0600);
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsNotFound(r.error()));
}

TEST_F(FilesTest, CreateOnceKeepsTheFirstContentUnderRaces) {
  fs::path p = dir_ / ".key";
  std::vector<std::thread> threads;
  // One int per thread: neighbouring elements are separate objects, whereas std::vector<bool>
  // packs them into shared bits that threads must not write together.
  std::vector<int> created(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto r = CreateFileOnce(p, std::string(32, static_cast<char>('a' + i)), 0600);
      ASSERT_TRUE(r);
      created[i] = *r ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  int winners = 0;
  for (int c : created) winners += c;
  EXPECT_EQ(winners, 1);
  std::string content = ReadFile(p).value();
  EXPECT_EQ(content.size(), 32u);
  // Each thread offers 32 copies of its own letter, 'a' to 'h', so a mix of two writers would show
  // up as differing characters.
  EXPECT_EQ(content, std::string(32, content[0]));
  EXPECT_EQ(ModeOf(p), 0600u);
}

TEST_F(FilesTest, ReadMissingFileIsNotFound) {
  auto r = ReadFile(dir_ / "nope");
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsNotFound(r.error()));
}

TEST_F(FilesTest, EnsureDirCreatesParentsWithMode) {
  fs::path d = dir_ / "a" / "b";
  ASSERT_TRUE(EnsureDir(d, 0700));
  EXPECT_EQ(ModeOf(d), 0700u);
  EXPECT_EQ(ModeOf(dir_ / "a"), 0700u);
  ASSERT_TRUE(EnsureDir(d, 0700));  // existing folder is fine
  ASSERT_TRUE(WriteFileAtomic(dir_ / "file", "x", 0600));
  EXPECT_FALSE(EnsureDir(dir_ / "file"));
}

}  // namespace
}  // namespace norvessa
