/*
 * Checks the archive writer by writing real files into a temporary folder and reading them back by
 * raw record offsets, with the unzip tool, and with the program's own Reader. The raw walk exposes
 * order, method and timestamps as stored; the other two show that independent readers accept the
 * result. Further tests cover refused names, a missing source, progress steps, an entry past 4 GiB
 * and a full disk.
 */
#include "core/archive/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/archive/reader.h"
#include "core/base/files.h"
#include "tests/archive/raw_zip.h"
#include "tests/archive/small_disk.h"

namespace norvessa::archive {
namespace {
namespace fs = std::filesystem;
using testing::RandomBytes;

// Goes through unsigned char, as a signed char of 0x80 or more would spread its sign bits into the
// result.
uint16_t Get16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                               (static_cast<unsigned char>(s[at + 1]) << 8));
}
uint32_t Get32(const std::string& s, size_t at) {
  return Get16(s, at) | (static_cast<uint32_t>(Get16(s, at + 2)) << 16);
}

// The archive's records as they are on disk, read without any zip library.
struct RawLayout {
  struct Local {
    std::string name;
    uint16_t version = 0, method = 0, time = 0, date = 0;
  };
  struct Central {
    std::string name;
    uint16_t method = 0, time = 0, date = 0;
  };
  std::vector<Local> locals;
  std::vector<Central> centrals;
  // Starts at a value the tests do not expect, so an archive without an end record cannot pass for
  // one with an empty comment.
  uint16_t comment_length = 0xffff;
};

// Walks the central directory from the end record (archives here are under 4 GiB, or
// hold few entries), then each local header it points to.
RawLayout ReadLayout(const fs::path& path) {
  const std::string s = ReadFile(path).value();
  RawLayout out;
  // Searched from the end, since entry data may hold the same four bytes by chance.
  const size_t eocd = s.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) return out;
  out.comment_length = Get16(s, eocd + 20);
  const uint16_t count = Get16(s, eocd + 10);
  size_t at = Get32(s, eocd + 16);
  for (uint16_t i = 0; i < count; ++i) {
    RawLayout::Central c;
    c.method = Get16(s, at + 10);
    c.time = Get16(s, at + 12);
    c.date = Get16(s, at + 14);
    const uint16_t n = Get16(s, at + 28);
    c.name = s.substr(at + 46, n);
    const uint32_t offset = Get32(s, at + 42);
    // A central record is 46 fixed bytes, then name, extra field and comment. Zip64 entries have
    // an extra field, so its length must be added to reach the next record.
    at += 46 + n + Get16(s, at + 30) + Get16(s, at + 32);
    RawLayout::Local l;
    l.version = Get16(s, offset + 4);
    l.method = Get16(s, offset + 8);
    l.time = Get16(s, offset + 10);
    l.date = Get16(s, offset + 12);
    l.name = s.substr(offset + 30, Get16(s, offset + 26));
    out.locals.push_back(l);
    out.centrals.push_back(c);
  }
  return out;
}

// Needs unzip on the PATH; without it the exit code is not 0 and the check fails. The -t option
// decompresses the entries and compares their CRCs.
bool UnzipAccepts(const fs::path& zip) {
  const std::string cmd = "unzip -tqq '" + zip.string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Both size limits sit above the 5 GiB entry that the zip64 test reads back.
Limits ReadLimits() {
  Limits l;
  l.max_entries = 1000;
  l.max_entry_size = 8ULL << 30;
  l.max_total_size = 8ULL << 30;
  return l;
}

class ArchiveWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = MakePrivateTempDir("nv-archive-writer");
    ASSERT_TRUE(d) << d.error().message;
    dir_ = *d;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

struct Source {
  std::string name;
  std::string content;
  bool from_file;
};

TEST_F(ArchiveWriterTest, LayoutIsFixedAndReadsBack) {
  // The contents take different paths: 3 MiB of random bytes spans several 1 MiB buffers, the
  // empty file goes from Begin to End without a Feed, and the accented name sets the UTF-8 flag.
  const std::vector<Source> sources = {
      {"manifest.json", R"({"formatVersion":1})", false},
      {"app.db", RandomBytes(3 << 20, 5), true},
      {"recovery.key", RandomBytes(60, 6), false},
      {"uploads/sub/b.png", std::string(100000, 'b'), true},
      {"uploads/a.jpg", "", true},
      {"uploads/\xc3\xa9t\xc3\xa9.jpg", "accented name", false},
  };
  // Level 0 gives stored blocks and the others real compression, yet the layout must be the same.
  for (int level : {0, 1, 6}) {
    SCOPED_TRACE(level);
    const fs::path zip = dir_ / ("level" + std::to_string(level) + ".zip");
    WriterOptions options;
    options.level = level;
    auto writer = Writer::Create(zip, options);
    ASSERT_TRUE(writer) << writer.error().message;
    for (const Source& s : sources) {
      if (s.from_file) {
        const fs::path src = dir_ / "source";
        ASSERT_TRUE(WriteFileAtomic(src, s.content, 0600));
        ASSERT_TRUE(writer->AddFile(s.name, src));
      } else {
        ASSERT_TRUE(writer->AddBytes(s.name, s.content));
      }
    }
    ASSERT_TRUE(writer->Close());
    EXPECT_EQ(writer->size(), fs::file_size(zip));

    const RawLayout layout = ReadLayout(zip);
    ASSERT_EQ(layout.locals.size(), sources.size());
    EXPECT_EQ(layout.comment_length, 0);
    for (size_t i = 0; i < sources.size(); ++i) {
      SCOPED_TRACE(sources[i].name);
      EXPECT_EQ(layout.locals[i].name, sources[i].name);  // order kept
      EXPECT_EQ(layout.centrals[i].name, sources[i].name);
      EXPECT_EQ(layout.locals[i].method, 8);  // deflate, even at level 0
      EXPECT_EQ(layout.centrals[i].method, 8);
      EXPECT_EQ(layout.locals[i].time | layout.locals[i].date, 0);
      EXPECT_EQ(layout.centrals[i].time | layout.centrals[i].date, 0);
      EXPECT_NE(sources[i].name.back(), '/');
    }
    EXPECT_TRUE(UnzipAccepts(zip));

    auto reader = Reader::Open(zip, ReadLimits());
    ASSERT_TRUE(reader) << reader.error().message;
    for (const Source& s : sources) {
      auto bytes = reader->ReadToBuffer(s.name, 8 << 20);
      ASSERT_TRUE(bytes) << s.name << ": " << bytes.error().message;
      EXPECT_EQ(*bytes, s.content) << s.name;
    }
  }
}

TEST_F(ArchiveWriterTest, FolderNamesAreNotEntries) {
  auto writer = Writer::Create(dir_ / "a.zip");
  ASSERT_TRUE(writer);
  // Both names are refused in Begin, before any header is buffered.
  EXPECT_FALSE(writer->AddBytes("uploads/", ""));
  EXPECT_FALSE(writer->AddBytes("", "x"));
}

TEST_F(ArchiveWriterTest, FailureMidwayIsReportedAndTheOutputLeftToTheCaller) {
  const fs::path zip = dir_ / "a.zip";
  auto writer = Writer::Create(zip);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->AddBytes("manifest.json", "{}"));
  // AddFile opens the source before it writes a header, and ENOENT from that open becomes
  // kNotFound.
  auto added = writer->AddFile("app.db", dir_ / "vanished.db");
  ASSERT_FALSE(added);
  EXPECT_TRUE(IsNotFound(added.error()));
  EXPECT_TRUE(fs::exists(zip));
}

TEST_F(ArchiveWriterTest, ProgressIsReportedPerStep) {
  const fs::path src = dir_ / "source";
  ASSERT_TRUE(WriteFileAtomic(src, RandomBytes(10 << 20, 7), 0600));
  std::vector<uint64_t> seen;
  WriterOptions options;
  options.progress = [&](uint64_t done) { seen.push_back(done); };
  options.progress_step = 4 << 20;
  auto writer = Writer::Create(dir_ / "a.zip", options);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->AddFile("app.db", src));
  ASSERT_TRUE(writer->Close());
  // With full 1 MiB reads the reports come at 1, 5 and 9 MiB, three in all; the bounds leave some
  // room around that.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_LE(seen.size(), 4u);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i] - seen[i - 1], 4u << 20);
}

// A sparse 5 GiB file of zeros: the entry passes 4 GiB, so it needs zip64 records; at
// level 1 the archive itself stays small. The source sits on tmpfs where there is one,
// since reading holes back is slow on some disk filesystems.
TEST_F(ArchiveWriterTest, EntryPast4GiBIsWrittenAsZip64AndReadsBack) {
  constexpr uint64_t kSize = 5ULL << 30;
  fs::path holes = dir_;
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) {
    char tmpl[] = "/dev/shm/nv-archive-XXXXXX";
    // mkdtemp fills in the X characters in place; if it fails, the source stays in the fixture's
    // folder.
    if (::mkdtemp(tmpl) != nullptr) holes = tmpl;
  }
  // Runs on every return, including the one a failed ASSERT makes. If holes is dir_, TearDown
  // later finds nothing to remove, which is no error.
  struct Remove {
    fs::path p;
    ~Remove() { fs::remove_all(p); }
  } remove_holes{holes};
  const fs::path src = holes / "sparse.db";
  {
    const int fd = ::open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Sets the size without storing data; the four bytes written at the very end show later that
    // reading reached the last offset.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
    ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(kSize - 4)), 4);
    ::close(fd);
  }
  const fs::path zip = dir_ / "big.zip";
  WriterOptions options;
  options.level = 1;
  auto writer = Writer::Create(zip, options);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->AddBytes("manifest.json", "{}"));
  ASSERT_TRUE(writer->AddFile("app.db", src));
  // A small entry behind the big one checks that offsets are still right after it.
  ASSERT_TRUE(writer->AddBytes("after", "after the big one"));
  ASSERT_TRUE(writer->Close());
  fs::remove(src);

  const RawLayout layout = ReadLayout(zip);
  ASSERT_EQ(layout.locals.size(), 3u);
  EXPECT_EQ(layout.locals[0].version, 20);
  EXPECT_EQ(layout.locals[1].version, 45);  // zip64 only where it is needed

  auto reader = Reader::Open(zip, ReadLimits());
  ASSERT_TRUE(reader) << reader.error().message;
  const Entry* e = reader->Find("app.db");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->declared_size, kSize);
  uint64_t count = 0;
  std::string last;
  ASSERT_TRUE(reader->Stream(*e, [&](std::string_view piece) -> Status {
    count += piece.size();
    // Overwritten by each piece, so the final one wins. A piece under 4 bytes is taken whole,
    // which keeps size() - 4 from wrapping around.
    last = std::string(piece.substr(piece.size() >= 4 ? piece.size() - 4 : 0));
    return Ok();
  }));
  EXPECT_EQ(count, kSize);
  EXPECT_EQ(last, "tail");
  EXPECT_EQ(reader->ReadToBuffer("after", 100).value_or(""), "after the big one");
  EXPECT_TRUE(UnzipAccepts(zip));
}

TEST(ArchiveWriterDisk, FullDiskIsAnError) {
  const auto outcome = testing::RunOnSmallDisk(1 << 20, [](const std::string& disk) {
    auto writer = Writer::Create(fs::path(disk) / "a.zip");
    if (!writer) return "create: " + writer.error().message;
    // The default level 0 stores the data, and random bytes would not shrink anyway, so 3 MiB
    // cannot fit. The writer's 1 MiB buffer fills before all is added, so the error can come from
    // AddBytes already; Close is tried only if it did not.
    auto added = writer->AddBytes("app.db", RandomBytes(3 << 20, 8));
    auto closed = added ? writer->Close() : Status{};
    if (added && closed) return std::string("3 MB of random bytes fit in 1 MB");
    const Error& e = added ? closed.error() : added.error();
    // Checks that errno came through in code, not just that something failed.
    if (e.code != ENOSPC) return "not ENOSPC: " + e.message;
    return std::string();
  });
  if (!outcome.available) GTEST_SKIP() << "no private mount namespace: " << outcome.report;
  EXPECT_TRUE(outcome.passed) << outcome.report;
}

}  // namespace
}  // namespace norvessa::archive
