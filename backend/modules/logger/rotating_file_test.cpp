/*
 * Runs RotatingFile against real files in a temporary folder and checks which names exist and what
 * they contain. A fake clock fixes the names of rotated files, and small limits force rotation
 * after a few bytes. Compression and deletion happen on another thread, so the tests call Sync
 * before they look at the folder. The cases cover naming, rotation, retention, lost records and
 * concurrent writers.
 */
#include "modules/logger/rotating_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <csignal>

#include <set>
#include <thread>
#include <vector>

#include "core/base/files.h"

namespace norvessa::logger {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2025-03-01T10:20:30.123Z
const TimePoint kRotationT0 = TimePoint{} + std::chrono::seconds(1740824430) + 123ms;

// Returns the unpacked content. A file that cannot be opened gives a text that no test expects, so
// the comparison fails with a readable message.
std::string Gunzip(const fs::path& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return "<cannot open>";
  std::string out;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

// Comparing the whole set of names also catches leftovers such as temporary files.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(RotatedNameTest, FormatAndParse) {
  EXPECT_EQ(RotatedName(kRotationT0), "app-2025-03-01T10-20-30.123.log");
  // 30.123 s plus 877 ms carries into 31.000, and 10:20 plus 59 minutes carries into 11:19.
  EXPECT_EQ(RotatedName(kRotationT0 + 877ms + 59min), "app-2025-03-01T11-19-31.000.log");
  EXPECT_EQ(RotatedNameTime("app-2025-03-01T10-20-30.123.log"), kRotationT0);
  EXPECT_EQ(RotatedNameTime("app-2025-03-01T10-20-30.123.log.gz"), kRotationT0);
  // In turn: the current log, a missing millisecond part, month 13, a wrong start, a wrong ending
  // and a letter among the digits.
  for (const char* bad : {"app.log", "app-2025-03-01T10-20-30.log",
                          "app-2025-13-01T10-20-30.123.log", "xapp-2025-03-01T10-20-30.123.log",
                          "app-2025-03-01T10-20-30.123.txt", "app-2025-03-01T10-2a-30.123.log"}) {
    EXPECT_FALSE(RotatedNameTime(bad).has_value()) << bad;
  }
}

// The clock stays at kRotationT0 unless a test moves it, so a first rotation is named
// 10-20-30.123.
class RotatingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tmp = MakePrivateTempDir("rotating-test");
    ASSERT_TRUE(tmp.has_value());
    dir_ = *tmp;
    clock_ = std::make_shared<FakeClock>(kRotationT0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Touch(const std::string& name, const std::string& content) {
    ASSERT_TRUE(WriteFileAtomic(dir_ / name, content, 0600).has_value());
  }

  fs::path dir_;
  std::shared_ptr<FakeClock> clock_;
};

TEST_F(RotatingFileTest, DefaultLimitIsTenMegabytes) {
  EXPECT_EQ(RotationOptions{}.max_bytes, 10u * 1048576u);
  RotatingFile file(dir_, clock_);
  // Each entry is 6 MiB with its newline. One fits below 10 MiB, and the second moves the first
  // aside and starts a new file.
  std::string big(6 * 1048576 - 1, 'a');
  big += '\n';
  file.Write(big);
  file.Write(big);  // 12 MiB would pass the limit
  file.Sync();
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"app.log", "app-2025-03-01T10-20-30.123.log.gz"}));
  EXPECT_EQ(fs::file_size(dir_ / "app.log"), big.size());
}

TEST_F(RotatingFileTest, RotatesCompressesAndKeepsContent) {
  RotatingFile file(dir_, clock_, RotationOptions{.max_bytes = 100});
  std::string first = std::string(59, 'x') + "\n";
  std::string second = std::string(39, 'y') + "\n";  // exactly 100 bytes together
  std::string third = "z\n";
  file.Write(first);
  file.Write(second);
  file.Write(third);  // 102 bytes: rotates first
  file.Sync();
  const std::string rotated = "app-2025-03-01T10-20-30.123.log.gz";
  ASSERT_EQ(Names(dir_), (std::set<std::string>{"app.log", rotated}));
  EXPECT_EQ(Gunzip(dir_ / rotated), first + second);
  EXPECT_EQ(*ReadFile(dir_ / "app.log"), third);

  // A second rotation in the same millisecond gets its own name.
  file.Write(std::string(99, 'w') + "\n");
  file.Sync();
  // The 2 bytes of the third entry plus 100 more pass the limit again. The clock has not moved and
  // .123 is taken in its compressed form, so the name moves on by one millisecond.
  EXPECT_TRUE(fs::exists(dir_ / "app-2025-03-01T10-20-30.124.log.gz"));
  EXPECT_EQ(Gunzip(dir_ / "app-2025-03-01T10-20-30.124.log.gz"), third);
}

TEST_F(RotatingFileTest, RefusesAnEntryLongerThanTheLimit) {
  RotatingFile file(dir_, clock_, RotationOptions{.max_bytes = 10});
  // Twelve bytes against a limit of 10: the entry is refused before the log is even opened, so
  // nothing is rotated.
  file.Write("0123456789A\n");
  file.Write("ok\n");
  file.Sync();
  // One entry was lost, but "ok\n" does not end in "}\n", so no count is added to it.
  EXPECT_EQ(*ReadFile(dir_ / "app.log"), "ok\n");
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"app.log"}));
}

// A disk that fills up mid-record: the file-size limit of the process stands in for it
// (a write that crosses it is cut short, the next one fails), so the test needs no mount.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. Ignored, it lets write fail with an error instead, so
    // it has to be set before the limit is lowered.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard one
    // again in the destructor.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = nullptr;
};

// Record 1 goes in whole, records 2 to 4 are lost under the limit, and record 5 carries the count
// of 3. Record 6 carries none, as the count was cleared with record 5.
TEST_F(RotatingFileTest, ARecordIsWrittenWholeOrNotAtAllAndTheLossIsCounted) {
  RotatingFile file(dir_, clock_);
  auto record = [](int i) {
    return fmt::format("{{\"level\":\"info\",\"msg\":\"record {} {}\"}}\n", i,
                       std::string(100, 'r'));
  };
  file.Write(record(1));
  file.Sync();
  // The length after one whole record is the length the file must return to after each failed
  // write.
  const auto whole = fs::file_size(dir_ / "app.log");
  {
    // Room for a few bytes of the next record only.
    FileSizeLimit full(whole + 20);
    file.Write(record(2));  // cut short by the limit
    file.Write(record(3));  // refused outright
    file.Write(record(4));
    EXPECT_EQ(fs::file_size(dir_ / "app.log"), whole) << "the part of record 2 was taken back";
  }
  // The limit has been lifted with the scope above, and the same RotatingFile recovers without
  // being reopened.
  file.Write(record(5));
  file.Write(record(6));
  file.Sync();

  auto text = ReadFile(dir_ / "app.log").value();
  std::vector<Json> lines;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    ASSERT_NE(nl, std::string::npos) << "the file ends with a whole line";
    lines.push_back(Json::parse(text.substr(start, nl - start)));  // every line is JSON
    start = nl + 1;
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0]["msg"].get<std::string>().starts_with("record 1 "));
  EXPECT_FALSE(lines[0].contains(std::string(kDroppedRecordsKey)));
  EXPECT_TRUE(lines[1]["msg"].get<std::string>().starts_with("record 5 "));
  EXPECT_EQ(lines[1][std::string(kDroppedRecordsKey)], 3) << "the next record says how many were lost";
  EXPECT_FALSE(lines[2].contains(std::string(kDroppedRecordsKey))) << "counted once";
}

// The 4 bytes already in the file count towards the limit of 8: "new\n" fills it exactly, and
// "more\n" would make 13.
TEST_F(RotatingFileTest, AppendsToAnExistingFile) {
  Touch("app.log", "old\n");
  {
    RotatingFile file(dir_, clock_, RotationOptions{.max_bytes = 8});
    file.Write("new\n");   // 8 bytes: fits
    file.Write("more\n");  // rotates
    file.Sync();
  }
  EXPECT_EQ(*ReadFile(dir_ / "app.log"), "more\n");
  EXPECT_EQ(Gunzip(dir_ / "app-2025-03-01T10-20-30.123.log.gz"), "old\nnew\n");
}

// After the rotation the newest three are kRotationT0 and the files one and two hours older. The
// "g" files are no real archives, which does not matter because compressed files are not opened
// again.
TEST_F(RotatingFileTest, KeepsTheNewestThreeWithinSevenDays) {
  auto name = [](TimePoint t) { return RotatedName(t); };
  Touch(name(kRotationT0 - 1h) + ".gz", "g");
  Touch(name(kRotationT0 - 2h), "plain");           // left uncompressed by an earlier run
  Touch(name(kRotationT0 - 3h) + ".gz", "g");       // fourth newest: removed
  Touch(name(kRotationT0 - 24h * 8) + ".gz", "g");  // too old: removed
  // These two share the "app" start but hold no time in their names, so the clean-up must pass
  // over them.
  Touch("app.db", "not a log");
  Touch("app-notes.log", "not rotated");
  {
    RotatingFile file(dir_, clock_, RotationOptions{.max_bytes = 4});
    file.Write("abc\n");
    file.Write("def\n");  // rotates at kRotationT0
    file.Sync();
  }
  EXPECT_EQ(Names(dir_),
            (std::set<std::string>{"app.log", "app.db", "app-notes.log", name(kRotationT0) + ".gz",
                                   name(kRotationT0 - 1h) + ".gz", name(kRotationT0 - 2h) + ".gz"}));
  // The plain file is compressed although this run did not rotate it, since each pass looks at the
  // whole folder.
  EXPECT_EQ(Gunzip(dir_ / (name(kRotationT0 - 2h) + ".gz")), "plain");
}

// Two old files are below the count of three, so age alone decides: six days stays, and seven days
// plus one second goes. Nothing rotates here, as opening the log is enough to start a pass.
TEST_F(RotatingFileTest, AgeLimitAppliesBelowTheCount) {
  auto name = [](TimePoint t) { return RotatedName(t); };
  Touch(name(kRotationT0 - 24h * 6) + ".gz", "g");
  Touch(name(kRotationT0 - 24h * 7 - 1s) + ".gz", "g");
  {
    RotatingFile file(dir_, clock_, RotationOptions{.max_bytes = 4});
    file.Write("abc\n");
    file.Sync();
  }
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"app.log", name(kRotationT0 - 24h * 6) + ".gz"}));
}

// The 800 records have 83 to 85 bytes each, about 67,500 in all. At 30000 per file that makes two
// rotations, which stays within the three backups kept, so no record is deleted by the clean-up.
TEST_F(RotatingFileTest, ConcurrentEntriesStayWholeAcrossRotations) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  {
    RotatingFile file(dir_, clock_, RotationOptions{.max_bytes = 30000});
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          clock_->Advance(1ms);
          file.Write(
              fmt::format("{{\"t\":{},\"i\":{},\"pad\":\"{}\"}}\n", t, i, std::string(60, 'p')));
        }
      });
    }
    // Destroying the threads joins them, so the writes are finished before Sync and the checks.
    threads.clear();
    file.Sync();
  }
  std::string all;
  for (const auto& name : Names(dir_)) {
    // The last file may be plain while the rotated ones are compressed. Joining their texts is
    // sound because each ends with a whole line.
    all += name.ends_with(".gz") ? Gunzip(dir_ / name) : *ReadFile(dir_ / name);
  }
  EXPECT_GE(Names(dir_).size(), 3u);  // it did rotate
  std::set<std::pair<int, int>> seen;
  size_t start = 0;
  while (start < all.size()) {
    size_t nl = all.find('\n', start);
    ASSERT_NE(nl, std::string::npos);
    Json j = Json::parse(all.substr(start, nl - start));
    seen.emplace(j["t"].get<int>(), j["i"].get<int>());
    start = nl + 1;
  }
  // The set holds one pair per thread and number, so a lost record shows as a smaller size, and a
  // torn one already fails to parse.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace norvessa::logger
