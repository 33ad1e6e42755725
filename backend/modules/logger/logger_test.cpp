/*
 * Checks logging from the text of a single record up to the process-wide log file. The LoggerTest
 * cases run a Logger over an in-memory writer and a fake clock, so that whole lines can be
 * compared byte for byte. The InitTest cases go through Init, the LOG bridge and Shutdown, and
 * read app.log back from a temporary folder. The time zone and the environment are process state,
 * so tests change them through scope objects.
 */
#include "modules/logger/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "core/base/files.h"
#include "core/base/log.h"
#include "modules/logger/bridge.h"
#include "modules/logger/test_support.h"

namespace norvessa::logger {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::MemoryWriter;
using testing::ScopedTz;

// 2025-03-01T10:20:30Z
const TimePoint kT0 = TimePoint{} + std::chrono::seconds(1740824430);

// The sign in a POSIX zone string is reversed: "CET-1" lies one hour east of UTC, so 10:20:30Z
// reads 11:20:30+01:00, while "<-03>3" lies three hours west and reads 07:20:30-03:00.
struct TimeCase {
  const char* tz;
  std::chrono::nanoseconds frac;
  const char* want;
};

// Trailing zeros of the fraction are dropped: 123400000 ns prints as .1234, 1 ns needs all nine
// digits, and a zero fraction prints no dot either. A zero offset is written as Z.
TEST(FormatLocalTimeTest, LocalOffsetAndTrimmedFraction) {
  const TimeCase cases[] = {
      {"CET-1", 123400000ns, "2025-03-01T11:20:30.1234+01:00"},
      {"UTC0", 0ns, "2025-03-01T10:20:30Z"},
      {"UTC0", 1ns, "2025-03-01T10:20:30.000000001Z"},
      {"<+0530>-5:30", 500000000ns, "2025-03-01T15:50:30.5+05:30"},
      {"<-03>3", 0ns, "2025-03-01T07:20:30-03:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedTz tz(c.tz);
    EXPECT_EQ(FormatLocalTime(kT0 + c.frac), c.want);
  }
}

// The clock stands at kT0 + 1234 ms, which is 10:20:31.234Z and prints as 11:20:31.234+01:00 in
// the fixture's zone.
class LoggerTest : public ::testing::Test {
 protected:
  LoggerTest()
      : tz_("CET-1"),
        clock_(std::make_shared<FakeClock>(kT0 + 1234ms)),
        writer_(std::make_shared<MemoryWriter>()),
        log_(writer_, clock_) {}

  ScopedTz tz_;
  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<MemoryWriter> writer_;
  Logger log_;
};

// The caller's fields follow level, time and msg in the order given. A component among them keeps
// its place.
TEST_F(LoggerTest, FieldsInOrderWithComponentAmongThem) {
  log_.Error("recovered from a panic in a background task",
             {{"component", "app"}, {"task", "sync engine"}, {"panic", "boom"}, {"n", 3}});
  ASSERT_EQ(writer_->Lines().size(), 1u);
  EXPECT_EQ(writer_->Lines()[0],
            "{\"level\":\"error\",\"time\":\"2025-03-01T11:20:31.234+01:00\","
            "\"msg\":\"recovered from a panic in a background task\",\"component\":\"app\","
            "\"task\":\"sync engine\",\"panic\":\"boom\",\"n\":3}\n");
}

// With no component field, the text before the first ": " is taken out of the message and becomes
// the component, placed after the caller's fields. The query of the address is cut down to an
// ellipsis.
TEST_F(LoggerTest, ComponentAppendedLastFromThePrefix) {
  log_.Info("discovery: found servers at https://10.0.0.2/x?token=abc",
            {{"count", 2}, {"ok", true}});
  EXPECT_EQ(writer_->Lines()[0],
            "{\"level\":\"info\",\"time\":\"2025-03-01T11:20:31.234+01:00\","
            "\"msg\":\"found servers at https://10.0.0.2/x?\u2026\",\"count\":2,\"ok\":true,"
            "\"component\":\"discovery\"}\n");
}

// A component given by the caller means "sync: " is not taken for a prefix. The query stays too,
// unlike in the frontend case below.
TEST_F(LoggerTest, OwnComponentKeepsTheMessageWhole) {
  log_.Warn("sync: see https://h/p?q=1", {{"component", "sync"}});
  EXPECT_EQ(writer_->Entries()[0]["msg"], "sync: see https://h/p?q=1");
}

// The cut runs from the question mark to the next space, so " failed" survives.
TEST_F(LoggerTest, FrontendEntriesHaveQueriesCut) {
  log_.Error("discoverServers: GET https://h/api/v1/patients?search=Amina failed",
             {{"component", "frontend"}});
  EXPECT_EQ(writer_->Entries()[0]["msg"],
            "discoverServers: GET https://h/api/v1/patients?\u2026 failed");
}

TEST_F(LoggerTest, DebugEntriesAreNotWritten) {
  log_.Debug("startup: detail");
  EXPECT_TRUE(writer_->Lines().empty());
}

// The raw line is searched because parsing it would undo the escapes. Byte 0xff cannot occur in
// UTF-8 and turns into U+FFFD, the bytes EF BF BD.
TEST_F(LoggerTest, EscapesControlCharactersAndReplacesBadUtf8) {
  log_.Info("a: line\tone \"q\" \xff end");
  std::string line = writer_->Lines()[0];
  EXPECT_NE(line.find("\"msg\":\"line\\tone \\\"q\\\" \xEF\xBF\xBD end\""), std::string::npos)
      << line;
}

// Sets a variable, or unsets it when the value is null, until the end of the scope. The name is
// kept as a bare pointer and must outlive the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv and unsetenv may invalidate the pointer getenv gave.
    // An empty old_ means the variable was unset, which differs from being set to "".
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The bytes a cut text kept and the count its marker gives; none when it has no marker.
std::optional<std::pair<std::string, std::size_t>> SplitCut(const std::string& text) {
  static const std::string kOpen = "\u2026[truncated ";
  // The last marker counts, so text in the payload that looks like an earlier one is not taken for
  // it.
  auto at = text.rfind(kOpen);
  if (at == std::string::npos || !text.ends_with(" bytes]")) return std::nullopt;
  // The 7 is the length of " bytes]". For "abcdefg" cut with 29 left out, the text has 30 bytes,
  // the marker starts at 7 and kOpen takes 14, which leaves 30 - 7 - 7 - 14 = 2 digits.
  std::string digits = text.substr(at + kOpen.size(), text.size() - 7 - at - kOpen.size());
  return std::pair{text.substr(0, at), static_cast<std::size_t>(std::stoull(digits))};
}

TEST_F(LoggerTest, LongRecordsAreCutToStayReadable) {
  struct Case {
    const char* name;
    std::string message;
    std::string field;  // the value of a "detail" field
  } cases[] = {
      {"short message", "db: nothing to cut", "small"},
      {"exactly at the limit of the text", std::string(60000, 'a'), ""},
      {"a long ascii message", std::string(3 * 1024 * 1024, 'x'), ""},
      // Two-byte characters: a cut never splits one.
      {"a long accented message", [] {
         std::string s;
         for (int i = 0; i < 50000; ++i) s += "\u00e9";
         return s;
       }(), ""},
      // Control characters take six bytes each in the line.
      {"control characters", std::string(40000, '\x01'), ""},
      {"a long field beside a short message", "sync: diff", std::string(200000, 'f')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryWriter writer;
    // The writer lives on the stack, so the deleter does nothing. The logger is declared after it
    // and is therefore destroyed first.
    Logger log(std::shared_ptr<EntryWriter>(&writer, [](EntryWriter*) {}), clock_);
    // Giving the component keeps "db: " and "sync: " in the message, so msg can be compared with
    // the full input.
    log.Error(c.message, {{"component", "app"}, {"detail", c.field}});
    ASSERT_EQ(writer.Lines().size(), 1u);
    const std::string line = writer.Lines()[0];
    EXPECT_LE(line.size(), kMaxRecordBytes);
    Json entry = Json::parse(line);  // whole JSON, whatever was cut
    // Either text may be the one that was shortened. One without a marker must equal its input
    // exactly.
    for (auto [got, original] : {std::pair{entry["msg"].get<std::string>(), c.message},
                                 std::pair{entry["detail"].get<std::string>(), c.field}}) {
      auto cut = SplitCut(got);
      if (!cut) {
        EXPECT_EQ(got, original);
        continue;
      }
      EXPECT_TRUE(original.starts_with(cut->first));
      EXPECT_EQ(cut->first.size() + cut->second, original.size()) << "N counts what was left out";
    }
    // The encoded size of the full input decides whether a marker is expected, which catches a
    // needless cut as well as a missing one. Encoded bytes count: 40000 control characters make
    // 240000.
    const bool must_cut = EncodeEntry(Level::kError, clock_->Now(), c.message,
                                      {{"component", "app"}, {"detail", c.field}})
                              .size() > kMaxRecordBytes;
    EXPECT_EQ(line.find("[truncated ") != std::string::npos, must_cut);
  }
}

TEST(CutTextTest, KeepsWithinTheLimitAndCountsWhatItLeftOut) {
  EXPECT_EQ(CutText("abc", 3), "abc");
  // The marker takes 23 bytes of the 30.
  EXPECT_EQ(CutText("abcdefghijklmnopqrstuvwxyz0123456789", 30),
            "abcdefg\u2026[truncated 29 bytes]");
  // A cut that would fall inside the accented letter falls before it.
  const std::string accented = "abcdefghi\u00e9" + std::string(30, 'x');
  // The text has 41 bytes. A limit of 33 less the marker's 23 leaves 10, and the tenth byte is the
  // first half of the accented letter, so 9 are kept and 41 - 9 = 32 are counted.
  EXPECT_EQ(CutText(accented, 33), "abcdefghi\u2026[truncated 32 bytes]");
}

// An absolute XDG_DATA_HOME wins. A relative, empty or unset one falls back to HOME, and with
// neither there is an error.
TEST(DataDirTest, XdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;  // nullptr: an error
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/norvessa"},
      {"relative", "/home/u", "/home/u/.local/share/norvessa"},
      {"", "/home/u", "/home/u/.local/share/norvessa"},
      {nullptr, "/home/u", "/home/u/.local/share/norvessa"},
      {nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    EnvVar xdg("XDG_DATA_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    auto dir = DataDir();
    if (c.want == nullptr) {
      EXPECT_FALSE(dir.has_value());
    } else {
      ASSERT_TRUE(dir.has_value()) << dir.error().message;
      EXPECT_EQ(dir->string(), c.want);
    }
  }
}

class InitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tmp = MakePrivateTempDir("logger-test");
    ASSERT_TRUE(tmp.has_value());
    root_ = *tmp;
    // Neither "data" nor "norvessa" exists yet, so Init has to create both levels.
    dir_ = root_ / "data" / "norvessa";
  }
  void TearDown() override {
    // The log is shut down before its folder is removed. The observer is replaced because a test's
    // lambda may refer to that test's own locals.
    Shutdown();
    SetBridgeObserver({});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::vector<Json> FileEntries() {
    Flush();
    auto text = ReadFile(dir_ / "app.log");
    EXPECT_TRUE(text.has_value());
    std::vector<Json> out;
    size_t start = 0;
    while (text && start < text->size()) {
      size_t nl = text->find('\n', start);
      out.push_back(Json::parse(text->substr(start, nl - start)));
      start = nl + 1;
    }
    return out;
  }

  fs::path root_;
  fs::path dir_;
};

TEST_F(InitTest, CreatesPrivateFolderAndBridgesPlainLines) {
  std::vector<std::string> seen;
  SetBridgeObserver([&](std::string_view l) { seen.emplace_back(l); });
  ASSERT_TRUE(Init(dir_).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_NE(ProcessLogger(), nullptr);

  LOG("[db] applied migration: {}", "001_init");
  // This line reaches the observer but not the file, so the file holds three records: the one from
  // Init, the first LOG line and the frontend report.
  LOG("[db] migration already applied: {}", "001_init");
  LogFrontendError("discoverServers", "GET https://h/p?search=Amina refused");

  auto entries = FileEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["msg"], "log file opened");
  EXPECT_EQ(entries[0]["level"], "info");
  EXPECT_EQ(entries[0]["component"], "app");
  EXPECT_EQ(entries[1]["msg"], "applied migration: 001_init");
  EXPECT_EQ(entries[1]["component"], "db");
  EXPECT_EQ(entries[2]["level"], "error");
  EXPECT_EQ(entries[2]["component"], "frontend");
  EXPECT_EQ(entries[2]["msg"], "discoverServers: GET https://h/p?\u2026 refused");
  // The observer gets the lines as logged, with the "[db]" tag still in front, and does not see
  // the frontend report.
  EXPECT_EQ(seen, (std::vector<std::string>{"[db] applied migration: 001_init",
                                            "[db] migration already applied: 001_init"}));
}

TEST_F(InitTest, AppendsAcrossRunsAndStopsAfterShutdown) {
  ASSERT_TRUE(Init(dir_).has_value());
  LOG("startup: first run");
  Shutdown();
  EXPECT_EQ(ProcessLogger(), nullptr);
  ASSERT_TRUE(Init(dir_).has_value());
  auto entries = FileEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1]["msg"], "first run");
  // A second opening record after "first run" shows that the second Init appended instead of
  // truncating.
  EXPECT_EQ(entries[2]["msg"], "log file opened");
}

TEST_F(InitTest, FolderThatCannotBeCreatedFails) {
  ASSERT_TRUE(WriteFileAtomic(root_ / "file", "x", 0600).has_value());
  // The parent is a regular file, so no folder can be made below it. The failed Init must leave no
  // process logger behind.
  EXPECT_FALSE(Init(root_ / "file" / "norvessa").has_value());
  EXPECT_EQ(ProcessLogger(), nullptr);
}

TEST_F(InitTest, InterfaceReportsAreCutToOneReadableRecord) {
  ASSERT_TRUE(Init(dir_).has_value());
  LogFrontendError("render", std::string(2 * 1000 * 1000, 'm'));
  auto entries = FileEntries();
  ASSERT_EQ(entries.size(), 2u);
  const std::string msg = entries[1]["msg"];
  EXPECT_TRUE(msg.starts_with("render: mmm"));
  auto cut = SplitCut(msg);
  ASSERT_TRUE(cut);
  // The 8 is the length of "render: ", which is part of the kept text but not of the 2,000,000
  // bytes reported.
  EXPECT_EQ(cut->first.size() - 8 + cut->second, 2u * 1000 * 1000);
  EXPECT_EQ(msg.find("[truncated "), msg.rfind("[truncated ")) << "cut once";
  EXPECT_LE(entries[1].dump().size(), kMaxRecordBytes);
}

}  // namespace
}  // namespace norvessa::logger
