#include "routes/pdf_export/pdf_print.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/base/files.h"
#include "platform/opener/fake_opener.h"

namespace norvessa::routes::pdf_export {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;

class PdfPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakePrivateTempDir("pdf-print-test");
    ASSERT_TRUE(dir);
    tmp_ = *dir;
    old_tmpdir_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp_.c_str(), 1);  // the printer's private folder is made in here
  }
  void TearDown() override {
    if (old_tmpdir_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    }
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }

  static mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }

  std::shared_ptr<platform::FakeOpener> opener_ = std::make_shared<platform::FakeOpener>();
  std::shared_ptr<helpers::ManualScheduler> timers_ = std::make_shared<helpers::ManualScheduler>();
  fs::path tmp_;
  std::string old_tmpdir_;
};

TEST_F(PdfPrinterTest, WritesOnlyTheLastNameElementIntoAPrivateFolder) {
  PdfPrinter printer(opener_, timers_);
  const char* names[] = {"../../etc/report.pdf", "C:\\Users\\x\\report.pdf", "a/b\\report.pdf",
                         "report.pdf"};
  fs::path folder;
  for (const char* name : names) {
    auto path = printer.Open("%PDF-1.4 data", name);
    ASSERT_TRUE(path) << name << ": " << path.error().message;
    fs::path p(*path);
    EXPECT_EQ(p.filename(), "report.pdf") << name;
    if (folder.empty()) folder = p.parent_path();
    EXPECT_EQ(p.parent_path(), folder) << "one folder for the process's prints";
    EXPECT_EQ(folder.parent_path(), tmp_);
    EXPECT_EQ(Mode(p), 0600u);
    EXPECT_EQ(*ReadFile(p), "%PDF-1.4 data");
  }
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(opener_->Opened().size(), 4u);
}

TEST_F(PdfPrinterTest, NamesWithoutAFileElementAreRefused) {
  PdfPrinter printer(opener_, timers_);
  for (const char* name : {"", "dir/", "..", "a\\..", "."}) {
    auto path = printer.Open("x", name);
    ASSERT_FALSE(path) << name;
    EXPECT_EQ(path.error().message, fmt::format("invalid file name \"{}\"",
                                                std::string(name) == "a\\.." ? "a\\\\.." : name));
  }
  EXPECT_TRUE(opener_->Opened().empty());
}

TEST_F(PdfPrinterTest, SymlinkPlantedUnderTheNameIsReplacedNotFollowed) {
  PdfPrinter printer(opener_, timers_);
  auto first = printer.Open("one", "ticket.pdf");
  ASSERT_TRUE(first);
  fs::path target = tmp_ / "victim.txt";
  std::ofstream(target) << "keep";
  fs::remove(*first);
  fs::create_symlink(target, *first);

  auto second = printer.Open("two", "ticket.pdf");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(fs::is_symlink(*second));
  EXPECT_EQ(*ReadFile(*second), "two");
  EXPECT_EQ(*ReadFile(target), "keep");
}

TEST_F(PdfPrinterTest, OpenFailureLeavesNoFile) {
  opener_->SetResult(Fail(MakeError("no application for application/pdf")));
  PdfPrinter printer(opener_, timers_);
  auto path = printer.Open("x", "bill.pdf");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message, "no application for application/pdf");
  ASSERT_EQ(opener_->Opened().size(), 1u);
  EXPECT_FALSE(fs::exists(opener_->Opened()[0]));
  EXPECT_EQ(timers_->Waiting(), 0u);
}

TEST_F(PdfPrinterTest, FileIsDeletedTenMinutesAfterOpening) {
  PdfPrinter printer(opener_, timers_);
  auto path = printer.Open("x", "bill.pdf");
  ASSERT_TRUE(path);
  timers_->Advance(minutes(10) - std::chrono::milliseconds(1));
  EXPECT_TRUE(fs::exists(*path));
  timers_->Advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(fs::exists(*path));
}

TEST_F(PdfPrinterTest, ReprintCancelsTheEarlierDeletion) {
  PdfPrinter printer(opener_, timers_);
  auto first = printer.Open("one", "bill.pdf");
  ASSERT_TRUE(first);
  timers_->Advance(minutes(5));
  auto second = printer.Open("two", "bill.pdf");
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(timers_->Waiting(), 1u);

  timers_->Advance(minutes(6));  // past the first print's deadline
  ASSERT_TRUE(fs::exists(*second));
  EXPECT_EQ(*ReadFile(*second), "two");
  timers_->Advance(minutes(4));  // the reprint's own ten minutes
  EXPECT_FALSE(fs::exists(*second));
}

TEST_F(PdfPrinterTest, OtherNamesKeepTheirOwnDeletion) {
  PdfPrinter printer(opener_, timers_);
  auto a = printer.Open("a", "a.pdf");
  timers_->Advance(minutes(5));
  auto b = printer.Open("b", "b.pdf");
  ASSERT_TRUE(a && b);
  timers_->Advance(minutes(5));
  EXPECT_FALSE(fs::exists(*a));
  EXPECT_TRUE(fs::exists(*b));
}

TEST_F(PdfPrinterTest, RealTimerWithShortLifetimeDeletesTheFile) {
  auto timers = std::make_shared<helpers::TimerThread>();
  PdfPrinter printer(opener_, timers, std::chrono::milliseconds(20));
  auto path = printer.Open("x", "short.pdf");
  ASSERT_TRUE(path);
  for (int i = 0; i < 1000 && fs::exists(*path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists(*path));
}

}  // namespace
}  // namespace norvessa::routes::pdf_export
