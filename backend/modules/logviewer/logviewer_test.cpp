/*
 * Checks how log lines and log files become entries: time normalisation, parsing of one line, then
 * reading and listing whole files. The free functions are handed the current time, and the fixture
 * gives LogsApp a FakeClock set to the same instant, so a fallback to "now" can be compared with
 * one fixed text. File tests write plain or gzip files into a temporary folder of their own and
 * read them back through LogsApp or ReadEntriesFromFile. The first gives the viewer's answer, the
 * second the entries, the skipped count and the error separately.
 */
#include "modules/logviewer/logviewer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>

#include "core/base/files.h"
#include "core/base/testing/scoped_tz.h"

namespace norvessa::logviewer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvessa::testing::ScopedTz;

// 2025-03-02T08:00:00Z
const TimePoint kNow = TimePoint{} + std::chrono::seconds(1740902400);
// The text NormalizeTime must give for kNow. The two constants have to change together, since the
// fallback cases compare against this one.
constexpr const char* kNowText = "2025-03-02T08:00:00Z";

// Accepted times come out in UTC, with trailing zeros of the fraction dropped and digits past the
// ninth cut off. Moving to UTC can change the date: 2025-03-01T00:20:30.1+01:00 becomes
// 2025-02-28T23:20:30.1Z.
TEST(NormalizeTimeTest, Forms) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"2025-03-01T11:20:30.1234+01:00", "2025-03-01T10:20:30.1234Z"},
      {"2025-03-01T11:20:30.1234+0100", "2025-03-01T10:20:30.1234Z"},
      {"2025-03-01T10:20:30Z", "2025-03-01T10:20:30Z"},
      {"2025-03-01T10:20:30.500000000Z", "2025-03-01T10:20:30.5Z"},
      {"2025-03-01T10:20:30,25Z", "2025-03-01T10:20:30.25Z"},
      {"2025-03-01T10:20:30.123456789123Z", "2025-03-01T10:20:30.123456789Z"},
      {"2025-03-01T04:50:30-05:30", "2025-03-01T10:20:30Z"},
      {"2025-03-01T00:20:30.1+01:00", "2025-02-28T23:20:30.1Z"},
      {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
      // Not RFC 3339: the current time.
      {"2025-02-29T12:00:00Z", kNowText},
      {"2025-03-01 10:20:30Z", kNowText},
      {"2025-03-01T10:20:30", kNowText},
      {"2025-03-01T10:20:30.Z", kNowText},
      {"2025-03-01T10:20:30+01", kNowText},
      {"2025-03-01T24:00:00Z", kNowText},
      {"yesterday", kNowText},
      {"", kNowText},
      // Four-digit years past what the time type holds: not a time, rather than another one.
      {"2262-04-10T00:00:00Z", "2262-04-10T00:00:00Z"},
      {"9999-12-31T23:59:59Z", kNowText},
      {"0001-01-01T00:00:00Z", kNowText},
      {"1677-01-01T00:00:00Z", kNowText},
  };
  // The cases share one expectation, so the input is added to the failure text to tell which one
  // broke.
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeTime(c.in, kNow), c.want) << c.in;
  }
}

// A missing level reads as "info" and a missing component as "app", and both are written into the
// canonical line. When both "msg" and "message" are present, the entry's message joins them, "a"
// and "b" giving "a: b", while the canonical line keeps them apart. Of a repeated member the last
// value wins, so k is 2.
TEST(ParseLineTest, StructuredLines) {
  struct Case {
    const char* line;
    // Filled by position: time, level, component, message, raw. A change in the order of
    // LogEntry's members would silently shift the expected values.
    LogEntry want;
  };
  const Case cases[] = {
      {R"({"level":"warn","time":"2025-03-01T11:20:30.1234+01:00","msg":"a","message":"b","component":"sync"})",
       {"2025-03-01T10:20:30.1234Z", "warn", "sync", "a: b",
        R"({"time":"2025-03-01T10:20:30.1234Z","level":"warn","component":"sync","msg":"a","message":"b"})"}},
      {R"({"time":"2025-03-01T10:20:30Z","msg":"no component"})",
       {"2025-03-01T10:20:30Z", "info", "app", "no component",
        R"({"time":"2025-03-01T10:20:30Z","level":"info","component":"app","msg":"no component"})"}},
      // Extra members sorted by name, their raw text unchanged; own strings escaped.
      {R"({"z": [1, 2], "time":"2025-03-01T10:20:30Z","b":{"x":"<"},"level":"error","msg":"x<y & z>","n":1.50})",
       {"2025-03-01T10:20:30Z", "error", "app", "x<y & z>",
        R"({"time":"2025-03-01T10:20:30Z","level":"error","component":"app","msg":"x\u003cy \u0026 z\u003e","b":{"x":"<"},"n":1.50,"z":[1, 2]})"}},
      {R"({"time":"bad","level":"info","component":"db","msg":"m","task":null})",
       {kNowText, "info", "db", "m",
        R"({"time":"2025-03-02T08:00:00Z","level":"info","component":"db","msg":"m","task":null})"}},
      {R"({"time":"2025-03-01T10:20:30Z","msg":"dup","k":1,"k":2})",
       {"2025-03-01T10:20:30Z", "info", "app", "dup",
        R"({"time":"2025-03-01T10:20:30Z","level":"info","component":"app","msg":"dup","k":2})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The fields are compared one by one, so a failure names the field that differs.
    LogEntry got = ParseLine(c.line, kNow);
    EXPECT_EQ(got.time, c.want.time);
    EXPECT_EQ(got.level, c.want.level);
    EXPECT_EQ(got.component, c.want.component);
    EXPECT_EQ(got.message, c.want.message);
    EXPECT_EQ(got.raw, c.want.raw);
  }
}

TEST(ParseLineTest, PlainLines) {
  // POSIX zone strings count westwards, so "CET-1" is one hour ahead of UTC with no summer time.
  // The date at the start of a plain line is read as local time, which makes 11:20:30 into
  // 10:20:30Z.
  ScopedTz tz("CET-1");
  struct Case {
    const char* line;
    const char* time;
    const char* message;
  };
  // A valid date is taken off the message. If the date is not valid, the whole line stays as the
  // message and the time falls back to kNow, as with month 13.
  const Case cases[] = {
      {"2025/03/01 11:20:30 backup: done", "2025-03-01T10:20:30Z", "backup: done"},
      {"2025/03/01 11:20:30", "2025-03-01T10:20:30Z", ""},
      {"2025/13/01 11:20:30 bad month", kNowText, "2025/13/01 11:20:30 bad month"},
      {"short line", kNowText, "short line"},
      // JSON that is not an entry is plain text.
      {R"({"time":"","msg":"empty time"})", kNowText, R"({"time":"","msg":"empty time"})"},
      {R"({"time":"2025-03-01T10:20:30Z","level":3})", kNowText,
       R"({"time":"2025-03-01T10:20:30Z","level":3})"},
      {"[1,2]", kNowText, "[1,2]"},
      {"{\"msg\":\"<b>\"", kNowText, "{\"msg\":\"<b>\""},
      {"9999/12/31 23:59:59 far future", kNowText, "9999/12/31 23:59:59 far future"},
      // A byte that is not UTF-8 reads as the replacement character, in the message as in
      // the canonical line (a submission's body must be UTF-8).
      {"caf\xe9 au lait", kNowText, "caf\xef\xbf\xbd au lait"},
      {"2025/03/01 11:20:30 \xff\xfe", "2025-03-01T10:20:30Z", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LogEntry got = ParseLine(c.line, kNow);
    EXPECT_EQ(got.time, c.time);
    EXPECT_EQ(got.level, "info");
    EXPECT_EQ(got.component, "app");
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(got.raw, CanonicalLine(c.time, "info", "app", c.message, nullptr));
  }
  // The loop takes its expected raw text from CanonicalLine, so a mistake there would show on both
  // sides. This literal pins the format on its own.
  EXPECT_EQ(ParseLine("x<y", kNow).raw,
            R"({"time":"2025-03-02T08:00:00Z","level":"info","component":"app","msg":"x\u003cy"})");
}

class LogsAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tmp = MakePrivateTempDir("logviewer-test");
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with an
    // empty dir_.
    ASSERT_TRUE(tmp.has_value());
    dir_ = *tmp;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Builds a new LogsApp for each call, so one read can't depend on what an earlier one left in
  // the object.
  LogsApp App() const { return LogsApp(dir_, std::make_shared<FakeClock>(kNow)); }
  // The assertion leaves only this helper when it fails. The test is marked as failed but its body
  // runs on.
  void Put(const std::string& name, const std::string& content) {
    ASSERT_TRUE(WriteFileAtomic(dir_ / name, content, 0600).has_value());
  }
  void PutGzip(const std::string& name, const std::string& content) {
    gzFile f = gzopen((dir_ / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, content.data(), static_cast<unsigned>(content.size())),
              static_cast<int>(content.size()));
    // Closing writes out the remaining compressed data and the gzip trailer, so the file is
    // complete only after this call.
    gzclose(f);
  }
  void SetMtime(const std::string& name, int64_t unix_seconds) {
    // The file clock need not count from the Unix epoch, hence the conversion with from_sys.
    fs::last_write_time(dir_ / name, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(
                                         std::chrono::seconds(unix_seconds))));
  }

  fs::path dir_;
};

// Two entries at 10:00Z and 11:00Z, oldest first, with blank lines between them and mixed line
// endings. The tests that count entries rely on the blank lines being neither read as entries nor
// counted as skipped.
const std::string kTwoEntries =
    "{\"level\":\"info\",\"time\":\"2025-03-01T11:00:00+01:00\",\"msg\":\"older\","
    "\"component\":\"app\"}\n"
    "\r\n   \n"
    "{\"level\":\"error\",\"time\":\"2025-03-01T12:00:00+01:00\",\"msg\":\"newer\","
    "\"component\":\"db\"}\r\n";

TEST_F(LogsAppTest, ReadsNewestFirstWithLimit) {
  Put("app.log", kTwoEntries + "2025/03/01 09:00:00 plain tail");
  ScopedTz tz("UTC0");
  auto entries = App().ReadLogEntries("app.log", 0);
  ASSERT_TRUE(entries.has_value()) << entries.error().message;
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].message, "newer");
  EXPECT_EQ((*entries)[0].time, "2025-03-01T11:00:00Z");
  EXPECT_EQ((*entries)[1].message, "older");
  EXPECT_EQ((*entries)[2].message, "plain tail");
  // The limit applies after sorting: 1 keeps "newer", although it is the second entry in the file.
  // A limit of 0 above returns everything.
  auto limited = App().ReadLogEntries("app.log", 1);
  ASSERT_TRUE(limited.has_value());
  ASSERT_EQ(limited->size(), 1u);
  EXPECT_EQ((*limited)[0].message, "newer");
}

TEST_F(LogsAppTest, ReadsGzipLikePlain) {
  PutGzip("app-2025-03-01T10-20-30.123.log.gz", kTwoEntries);
  Put("app-2025-03-01T10-20-30.124.log", kTwoEntries);
  auto gz = App().ReadLogEntries("app-2025-03-01T10-20-30.123.log.gz", 0);
  auto plain = App().ReadLogEntries("app-2025-03-01T10-20-30.124.log", 0);
  ASSERT_TRUE(gz.has_value()) << gz.error().message;
  ASSERT_TRUE(plain.has_value());
  ASSERT_EQ(gz->size(), 2u);
  // The raw line holds time, level, component and message, so comparing it covers the whole entry.
  for (size_t i = 0; i < gz->size(); ++i) EXPECT_EQ((*gz)[i].raw, (*plain)[i].raw);
}

// A gzip file may consist of several members one after another. A reader that stopped at the end
// of the first would return one entry here.
TEST_F(LogsAppTest, ReadsConcatenatedGzipMembers) {
  PutGzip("a.gz", "first line\n");
  PutGzip("b.gz", "second line\n");
  Put("app-x.log.gz", *ReadFile(dir_ / "a.gz") + *ReadFile(dir_ / "b.gz"));
  auto entries = App().ReadLogEntries("app-x.log.gz", 0);
  ASSERT_TRUE(entries.has_value()) << entries.error().message;
  EXPECT_EQ(entries->size(), 2u);
}

TEST_F(LogsAppTest, BadOrTruncatedGzipFails) {
  Put("app-bad.log.gz", "this is not gzip\n");
  auto bad = App().ReadLogEntries("app-bad.log.gz", 0);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "gzip: invalid header");

  PutGzip("whole.gz", kTwoEntries);
  std::string bytes = *ReadFile(dir_ / "whole.gz");
  // The gzip trailer is 8 bytes, a checksum and a length. Cutting 6 leaves the compressed data
  // whole but the trailer incomplete, and that must still be an error.
  Put("app-cut.log.gz", bytes.substr(0, bytes.size() - 6));
  EXPECT_FALSE(App().ReadLogEntries("app-cut.log.gz", 0).has_value());
}

TEST_F(LogsAppTest, UnreadableLinesAreSkippedAndCountedNotTheWholeFile) {
  // Ends inside a member name, so it is never valid JSON. With a whole record behind it on the
  // same line, the two count as one unreadable line, and the "whole" that is expected comes from
  // the line after it.
  const std::string cut_record = R"({"level":"info","time":"2025-03-01T11:00:00+01:00","ms)";
  const std::string record = R"({"level":"info","time":"2025-03-01T11:00:00+01:00","msg":"whole"})";
  // One byte over the limit. The first case uses exactly kMaxLineBytes, so both sides of the
  // boundary are tested.
  const std::string long_line(kMaxLineBytes + 1, 'a');
  struct Case {
    const char* name;
    std::string content;
    bool gzip;
    std::vector<std::string> messages;  // of the entries read, in file order
    int64_t skipped;
  } cases[] = {
      {"a line of exactly 1 MiB is read", std::string(kMaxLineBytes, 'a') + "\nnext\n", false,
       {std::string(kMaxLineBytes, 'a'), "next"}, 0},
      {"a longer line between two others", "first\n" + long_line + "\nlast\n", false,
       {"first", "last"}, 1},
      {"two long lines", long_line + "\n" + long_line + "\nlast\n", false, {"last"}, 2},
      {"a long last line without its line feed", "first\n" + long_line, true, {"first"}, 1},
      // A full disk cut a record, and the next one followed on the same line.
      {"a cut record with the next one behind it", cut_record + record + "\n" + record + "\n",
       false, {"whole"}, 1},
      {"a cut record at the end", record + "\n" + cut_record, false, {"whole"}, 1},
      // Plain lines are still lines: only a broken record is left out.
      {"a plain line", "plain words {not json\n", false, {"plain words {not json"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases reuse these two names; each write replaces the previous content, so a case sees only
    // its own lines.
    const std::string name = c.gzip ? "app-case.log.gz" : "app-case.log";
    if (c.gzip) {
      PutGzip(name, c.content);
    } else {
      Put(name, c.content);
    }
    FileEntries read = ReadEntriesFromFile(dir_ / name, std::nullopt, kNow);
    // Skipped lines are not an error of the file. The error's text is read only if the expectation
    // fails, which is when an error is present.
    EXPECT_FALSE(read.error.has_value()) << read.error->message;
    std::vector<std::string> messages;
    for (const auto& e : read.entries) messages.push_back(e.message);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(read.skipped, c.skipped);

    // The viewer's answer says it at the top.
    auto shown = App().ReadLogEntries(name, 0);
    ASSERT_TRUE(shown.has_value()) << shown.error().message;
    // However many lines were skipped, one extra entry reports them. Two long lines before "last"
    // give two entries: the warning "2 lines of app-case.log could not be read and were skipped",
    // then "last".
    ASSERT_EQ(shown->size(), c.messages.size() + (c.skipped > 0 ? 1 : 0));
    if (c.skipped > 0) {
      EXPECT_EQ((*shown)[0].level, "warn");
      EXPECT_EQ((*shown)[0].message,
                fmt::format("{} {} of {} could not be read and {} skipped", c.skipped,
                            c.skipped == 1 ? "line" : "lines", name,
                            c.skipped == 1 ? "was" : "were"));
    }
  }
}

TEST_F(LogsAppTest, OnlyLogFileNamesAreOpened) {
  // These files exist, so their refusal below can't come from a missing file. "secret.log" shows
  // that the ending alone is not enough.
  Put(".db_encryption_key", "secret");
  Put("app.db", "secret");
  Put("secret.log", "secret");
  for (const char* name : {"", "app/../.db_encryption_key", "..\\app.log", "app.db",
                           ".db_encryption_key", "secret.log", "/etc/passwd", "app.log/"}) {
    auto r = App().ReadLogEntries(name, 0);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().message, "invalid log file name") << name;
  }
  // A link dressed as a log file is not followed.
  fs::create_symlink(dir_ / ".db_encryption_key", dir_ / "app-evil.log");
  EXPECT_FALSE(App().ReadLogEntries("app-evil.log", 0).has_value());
  // A well-formed name without a file is an error, whereas listing a missing folder is not.
  EXPECT_FALSE(App().ReadLogEntries("app-missing.log", 0).has_value());
}

TEST_F(LogsAppTest, EarliestTimeSkipsOlderEntries) {
  Put("app.log", kTwoEntries + "no date, read now\n");
  // The bound is inclusive: "newer" is at exactly this instant and stays, "older" is an hour
  // before it and goes. The undated line takes kNow, which lies after the bound, so it stays as
  // well.
  TimePoint earliest = TimePoint{} + std::chrono::seconds(1740826800);  // 2025-03-01T11:00:00Z
  FileEntries got = ReadEntriesFromFile(dir_ / "app.log", earliest, kNow);
  ASSERT_FALSE(got.error.has_value());
  ASSERT_EQ(got.entries.size(), 2u);
  EXPECT_EQ(got.entries[0].message, "newer");
  EXPECT_EQ(got.entries[1].time, kNowText);
}

TEST_F(LogsAppTest, ListsLogFilesNewestFirst) {
  Put("app.log", "123");
  PutGzip("app-2025-03-01T10-20-30.123.log.gz", "x");
  Put("app.db", "not a log");
  Put("other.log", "not ours");
  fs::create_directory(dir_ / "app.log.d");
  // Set by hand because files written moments apart would have almost equal times. Sorting by name
  // would put the "app-2025" file first, so the expected order shows that the time decides.
  SetMtime("app.log", 1740902400);                             // 2025-03-02T08:00:00Z
  SetMtime("app-2025-03-01T10-20-30.123.log.gz", 1740824430);  // 2025-03-01T10:20:30Z
  auto files = App().ListLogFiles();
  ASSERT_TRUE(files.has_value()) << files.error().message;
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].name, "app.log");
  EXPECT_EQ((*files)[0].size_bytes, 3);
  EXPECT_EQ((*files)[0].modified_at, "2025-03-02T08:00:00Z");
  EXPECT_EQ((*files)[1].name, "app-2025-03-01T10-20-30.123.log.gz");
  // Pins the member names and their order in the JSON, which differ in spelling from the C++
  // fields.
  EXPECT_EQ(jsonrec::ToJson((*files)[0]).dump(),
            R"({"name":"app.log","sizeBytes":3,"modifiedAt":"2025-03-02T08:00:00Z"})");
}

// A folder that does not exist gives an empty list and no error.
TEST_F(LogsAppTest, MissingFolderListsNothing) {
  LogsApp app(dir_ / "absent", std::make_shared<FakeClock>(kNow));
  auto files = app.ListLogFiles();
  ASSERT_TRUE(files.has_value());
  EXPECT_TRUE(files->empty());
}

}  // namespace
}  // namespace norvessa::logviewer
