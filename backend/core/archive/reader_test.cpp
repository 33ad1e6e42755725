/*
 * Drives the archive reader end to end over zips that are built in memory, entry by entry, with
 * chosen names, modes, sizes and checksums. The fixture gives a test its own temporary directory,
 * a test writes a zip there, opens it under TestLimits and then extracts or reads from it. Tests
 * of refusals check the error as well as the disk, mostly by comparing a listing of the directory
 * taken before the call with one taken after. Name checking is tested on its own, and the
 * free-space check runs on a separate small disk, outside the fixture.
 */
#include "core/archive/reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/testing/file_mode.h"
#include "tests/archive/raw_zip.h"
#include "tests/archive/small_disk.h"

namespace norvessa::archive {
namespace {
namespace fs = std::filesystem;
using testing::RandomBytes;
using testing::RawEntry;
using testing::RawFile;
using testing::RawZeros;
using testing::RawZip;
using testing::WriteRawFile;

constexpr uint64_t kMiB = 1ULL << 20;

// Small where a case must go over a limit and large where it must not. 17 entries exceed
// max_entries and a declared 10,000,000,000 bytes exceeds max_entry_size (2,147,483,648), while 1
// GiB of zeros stays below it. The reserve is 0 so that free space plays no part except in the
// test that sets its own.
Limits TestLimits() {
  Limits l;
  l.max_entries = 16;
  l.max_entry_size = 2ULL << 30;
  l.max_total_size = 4ULL << 30;
  l.max_ratio = 8;
  l.small_entry_allowance = kMiB;
  l.free_space_reserve = 0;
  return l;
}

// Every path below `root` with its content (or "<dir>"), to see that a refused call left
// everything as it was.
std::map<std::string, std::string> Listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    // Tested before is_directory(), which follows links: a link to a folder would otherwise be
    // listed as "<dir>" and a planted link could not be told from a real folder.
    if (e.is_symlink()) {
      out[rel] = "<link>";
    } else if (e.is_directory()) {
      out[rel] = "<dir>";
    } else {
      // An unreadable file gets a marker instead of ending the walk, so it still takes part in the
      // comparison.
      out[rel] = ReadFile(e.path()).value_or("<unreadable>");
    }
  }
  return out;
}

class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = MakePrivateTempDir("nv-archive-test");
    ASSERT_TRUE(d) << d.error().message;
    dir_ = *d;
  }
  // Also runs when SetUp failed; dir_ is then an empty path and nothing is removed. Links planted
  // by a test are removed themselves, not what they point to.
  void TearDown() override { fs::remove_all(dir_); }

  // The zip lies inside dir_, so it shows up in Listing(dir_); a "before" listing has to be taken
  // after this call.
  fs::path Write(std::string_view bytes, const std::string& name = "in.zip") {
    const fs::path p = dir_ / name;
    WriteRawFile(p.string(), bytes);
    return p;
  }

  fs::path dir_;
};

// `archive` is a function so that the bytes are built when the case runs, not while the table is
// set up; one case inflates to 1 GiB. Both `kind` and the full `text` must match.
struct HostileCase {
  std::string label;
  std::function<std::string()> archive;  // the archive's bytes
  Refusal kind;
  std::string text;
};

RawEntry Symlink(std::string name) {
  RawEntry e = RawFile(std::move(name), "/etc/passwd");
  // 0120777 is the symlink file type (0120000) with permissions 0777. The content of such an entry
  // is the link's target, so extracting it as a link would point outside the destination.
  e.unix_mode = 0120777;
  return e;
}

TEST_F(ArchiveReaderTest, HostileArchivesAreRefusedAndLeaveNothingBehind) {
  const std::vector<HostileCase> cases = {
      {"parent element", [] { return RawZip({RawFile("uploads/../x", "x")}); }, Refusal::kEscapes,
       R"(refusing to extract "uploads/../x": escapes the destination directory)"},
      {"absolute", [] { return RawZip({RawFile("/etc/x", "x")}); }, Refusal::kEscapes,
       R"(refusing to extract "/etc/x": escapes the destination directory)"},
      {"empty element", [] { return RawZip({RawFile("uploads//x", "x")}); }, Refusal::kEscapes,
       R"(refusing to extract "uploads//x": escapes the destination directory)"},
      {"backslash", [] { return RawZip({RawFile("uploads/a\\b", "x")}); }, Refusal::kEscapes,
       R"(refusing to extract "uploads/a\\b": escapes the destination directory)"},
      {"drive letter", [] { return RawZip({RawFile("C:x", "x")}); }, Refusal::kEscapes,
       R"(refusing to extract "C:x": escapes the destination directory)"},
      {"NUL", [] { return RawZip({RawFile(std::string("uploads/a\0b", 11), "x")}); },
       Refusal::kEscapes,
       R"(refusing to extract "uploads/a\x00b": escapes the destination directory)"},
      {"symlink",
       [] {
         // The ordinary file comes first, so a refusal of the second entry must also leave no
         // trace of the first.
         return RawZip({RawFile("uploads/a", "a"), Symlink("uploads/link")});
       },
       Refusal::kNotRegularFile, R"(refusing to extract "uploads/link": not a regular file)"},
      {"character device",
       [] {
         RawEntry e = RawFile("uploads/tty", "");
         // 020666 is the character device type (020000) with permissions 0666.
         e.unix_mode = 020666;
         return RawZip({e});
       },
       Refusal::kNotRegularFile, R"(refusing to extract "uploads/tty": not a regular file)"},
      {"1 KB declared that inflates to 1 GB",
       [] {
         RawEntry e = RawZeros("uploads/bomb", 1ULL << 30);
         // The declared 1024 bytes pass the checks made before inflating, so the refusal has to
         // come from counting what really comes out.
         e.declared_size = 1024;
         return RawZip({RawFile("uploads/a", "a"), e});
       },
       Refusal::kDamaged, R"(archive entry "uploads/bomb" is damaged)"},
      {"declared shorter than it inflates, by one byte",
       [] {
         RawEntry e = RawFile("uploads/a", "abcdef");
         // Six bytes inflate against five declared: a single surplus byte is enough for a refusal.
         e.declared_size = 5;
         return RawZip({e});
       },
       Refusal::kDamaged, R"(archive entry "uploads/a" is damaged)"},
      {"declared longer than it inflates",
       [] {
         RawEntry e = RawFile("uploads/a", "abcdef");
         // The opposite case: the stream ends after six bytes with seven declared, which shows
         // only once the data has run out.
         e.declared_size = 7;
         return RawZip({e});
       },
       Refusal::kDamaged, R"(archive entry "uploads/a" is damaged)"},
      {"10 GB declared",
       [] {
         RawEntry e = RawZeros("uploads/huge", 1024);
         // The data is just 1024 zeros, so it is the declared size alone that gets the entry
         // refused.
         e.declared_size = 10'000'000'000ULL;
         return RawZip({e});
       },
       Refusal::kTooLarge, R"(archive entry "uploads/huge" is too large)"},
      {"ratio over the limit", [] { return RawZip({RawZeros("uploads/zeros", 64 * kMiB)}); },
       Refusal::kCompressedTooFar,
       R"(archive entry "uploads/zeros" is compressed too far to be accepted)"},
      {"too many entries",
       [] {
         std::vector<RawEntry> many;
         // Makes 17 entries, one more than max_entries allows.
         for (int i = 0; i < 17; ++i) many.push_back(RawFile("uploads/" + std::to_string(i), "x"));
         return RawZip(many);
       },
       Refusal::kTooManyEntries, "archive has too many entries"},
      {"bad CRC",
       [] {
         RawEntry e = RawFile("uploads/a", "some content");
         // Flipping one bit leaves the content and both sizes right, so nothing but the checksum
         // can give the entry away.
         e.crc ^= 1;
         return RawZip({e});
       },
       Refusal::kDamaged, R"(archive entry "uploads/a" is damaged)"},
      {"truncated",
       [] {
         // Random bytes barely compress, so the cut falls inside the entry's data and takes the
         // central directory and the end record with it.
         const std::string whole = RawZip({RawFile("uploads/a", RandomBytes(4096, 1))});
         return whole.substr(0, whole.size() / 2);
       },
       Refusal::kInvalidArchive, "not a valid archive: Not a zip archive"},
      {"end record cut",
       [] {
         const std::string whole = RawZip({RawFile("uploads/a", "a")});
         // Cuts into the end record, which closes a zip file, while the entry and the central
         // directory stay whole.
         return whole.substr(0, whole.size() - 4);
       },
       Refusal::kInvalidArchive, "not a valid archive: Not a zip archive"},
      {"not a zip", [] { return std::string("PK this is plain text, not an archive\n"); },
       Refusal::kInvalidArchive, "not a valid archive: Not a zip archive"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path zip = Write(c.archive());
    const auto before = Listing(dir_);
    const fs::path dest = dir_ / "out";

    // Starts out as success and is overwritten by a refusal from either stage: a broken container
    // or too many entries fail in Open, bad entries in ExtractSubtree. An accepted archive leaves
    // it a success and fails the assertion below.
    ArchiveStatus outcome;
    auto reader = Reader::Open(zip, TestLimits());
    if (!reader) {
      outcome = std::unexpected(reader.error());
    } else {
      // The empty prefix selects every entry, so names outside "uploads/", such as "/etc/x" and
      // "C:x", are judged too.
      auto tree = reader->ExtractSubtree("", dest);
      if (!tree) outcome = std::unexpected(tree.error());
    }
    // An assertion rather than an expectation, because error() may not be called on a success.
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, c.kind);
    EXPECT_EQ(outcome.error().message, c.text);
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_EQ(Listing(dir_), before);
    fs::remove(zip);
  }
}

TEST_F(ArchiveReaderTest, RefusalNamesTheEntryItIsAbout) {
  RawEntry bad = RawFile("uploads/b", "bbbb");
  bad.crc ^= 1;
  auto reader = Reader::Open(Write(RawZip({RawFile("uploads/a", "a"), bad})), TestLimits());
  ASSERT_TRUE(reader);
  auto tree = reader->ExtractSubtree("uploads/", dir_ / "out");
  ASSERT_FALSE(tree);
  // The error carries the name as stored, prefix included, and not that of "uploads/a", which was
  // extracted before it.
  EXPECT_EQ(tree.error().entry, "uploads/b");
}

// A refusal found while inflating comes after earlier files were written: those go too,
// and so do the folders the call made, while what was there before stays.
TEST_F(ArchiveReaderTest, RefusalMidwayRemovesWhatTheCallMadeAndKeepsWhatWasThere) {
  // "deeper" does not exist beforehand and "sub" does, so the clean-up must drop one and keep the
  // other. The bad checksum is on the last entry, after two good files.
  RawEntry bad = RawFile("uploads/sub/deeper/z", "zzzz");
  bad.crc ^= 1;
  const fs::path zip =
      Write(RawZip({RawFile("uploads/a", "a"), RawFile("uploads/sub/b", "b"), bad}));
  const fs::path dest = dir_ / "out";
  ASSERT_TRUE(EnsureDir(dest / "sub"));
  WriteRawFile((dest / "keep").string(), "mine");
  const auto before = Listing(dir_);

  auto reader = Reader::Open(zip, TestLimits());
  ASSERT_TRUE(reader);
  auto tree = reader->ExtractSubtree("uploads/", dest);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().kind, Refusal::kDamaged);
  EXPECT_EQ(Listing(dir_), before);
}

TEST_F(ArchiveReaderTest, SymlinkPlantedInTheDestinationIsNotFollowed) {
  const fs::path outside = dir_ / "outside";
  ASSERT_TRUE(EnsureDir(outside));
  const fs::path dest = dir_ / "out";
  ASSERT_TRUE(EnsureDir(dest));
  // Two traps: a folder on the way to the file is a link, and the file's own name is a link. The
  // second one dangles, so a plain create would make "victim" in the outside folder.
  fs::create_directory_symlink(outside, dest / "sub");
  fs::create_symlink(outside / "victim", dest / "file");

  for (const std::string name : {"uploads/sub/x", "uploads/file"}) {
    SCOPED_TRACE(name);
    auto reader = Reader::Open(Write(RawZip({RawFile(name, "payload")})), TestLimits());
    ASSERT_TRUE(reader);
    auto tree = reader->ExtractSubtree("uploads/", dest);
    ASSERT_FALSE(tree);
    // The entry names are acceptable in themselves; the refusal comes from the file system when
    // the reader meets the link.
    EXPECT_EQ(tree.error().kind, Refusal::kIo);
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

TEST_F(ArchiveReaderTest, SubtreeIsExtractedWithFoldersPrivateAndTheFirstOfANameKept) {
  RawEntry folder = RawFile("uploads/sub/", "");
  // 040755 marks a folder with permissions 0755. The mode checks below expect 0700, so the
  // permissions stored in the archive must not be applied.
  folder.unix_mode = 040755;
  // Keeps the mode RawFile gave it, so the trailing slash in the name has to be enough to make it
  // a folder.
  RawEntry empty_folder = RawFile("uploads/empty/", "");
  const fs::path zip = Write(RawZip({
      RawFile("manifest.json", "{}"),
      RawFile("uploads/", ""),
      folder,
      RawFile("uploads/a.jpg", "first"),
      RawFile("uploads/sub/b.png", "bee"),
      RawFile("uploads/a.jpg", "second"),
      empty_folder,
      RawFile("other/c", "not extracted"),
  }));
  const fs::path dest = dir_ / "images.restoring";
  auto reader = Reader::Open(zip, TestLimits());
  ASSERT_TRUE(reader);
  auto tree = reader->ExtractSubtree("uploads/", dest);
  ASSERT_TRUE(tree) << tree.error().message;
  // Counts "a.jpg" once and "sub/b.png"; folders, the second "a.jpg" and the entries outside the
  // prefix do not count.
  EXPECT_EQ(tree->files, 2u);
  EXPECT_EQ(Listing(dest),
            (std::map<std::string, std::string>{
                {"a.jpg", "first"}, {"empty", "<dir>"}, {"sub", "<dir>"}, {"sub/b.png", "bee"}}));
  EXPECT_EQ(testing::ModeOf(dest), 0700u);
  EXPECT_EQ(testing::ModeOf(dest / "sub"), 0700u);
  EXPECT_EQ(testing::ModeOf(dest / "a.jpg"), 0600u);
}

TEST_F(ArchiveReaderTest, ExistingFileIsNeverOverwritten) {
  const fs::path zip = Write(RawZip({RawFile("uploads/a", "new"), RawFile("app.db", "db")}));
  const fs::path dest = dir_ / "out";
  ASSERT_TRUE(EnsureDir(dest));
  WriteRawFile((dest / "a").string(), "old");
  auto reader = Reader::Open(zip, TestLimits());
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->ExtractSubtree("uploads/", dest));
  EXPECT_EQ(ReadFile(dest / "a").value(), "old");
  // ExtractTo removes its file on failure, but this one was there before the call, so it must
  // survive with its old content. EEXIST shows that the exclusive create refused it.
  auto single = reader->ExtractTo("app.db", dest / "a");
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().code, EEXIST);
  EXPECT_EQ(ReadFile(dest / "a").value(), "old");
}

// `content` without a value means that no entry may be found under `wanted`.
struct LookupCase {
  std::string label;
  std::vector<std::pair<std::string, std::string>> entries;
  std::string wanted;
  std::optional<std::string> content;
};

TEST_F(ArchiveReaderTest, LookupByExactNameFindsTheFirstOfThatName) {
  const std::vector<LookupCase> cases = {
      {"first of two", {{"app.db", "one"}, {"app.db", "two"}}, "app.db", "one"},
      {"letter case counts", {{"app.db", "one"}}, "App.db", std::nullopt},
      {"position does not matter", {{"manifest.json", "{}"}, {"app.db", "db"}}, "app.db", "db"},
      {"no prefix match", {{"app.db.old", "x"}}, "app.db", std::nullopt},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<RawEntry> raw;
    for (const auto& [name, content] : c.entries) raw.push_back(RawFile(name, content));
    auto reader = Reader::Open(Write(RawZip(raw)), TestLimits());
    ASSERT_TRUE(reader);
    const Entry* e = reader->Find(c.wanted);
    EXPECT_EQ(e != nullptr, c.content.has_value());
    // Find, ReadToBuffer and ExtractTo must agree on which entry a name means, so each case goes
    // through all of them when the name exists.
    auto bytes = reader->ReadToBuffer(c.wanted, kMiB);
    if (c.content) {
      ASSERT_TRUE(bytes) << bytes.error().message;
      EXPECT_EQ(*bytes, *c.content);
      const fs::path target = dir_ / "extracted";
      ASSERT_TRUE(reader->ExtractTo(c.wanted, target));
      EXPECT_EQ(ReadFile(target).value(), *c.content);
      EXPECT_EQ(testing::ModeOf(target), 0600u);
      // ExtractTo needs a target that does not exist, and the next case uses the same path.
      fs::remove(target);
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().kind, Refusal::kEntryNotFound);
    }
  }
}

TEST_F(ArchiveReaderTest, EntriesDescribeTheCentralDirectory) {
  RawEntry link = Symlink("l");
  const fs::path zip = Write(RawZip({RawFile("a", "hello"), link}));
  auto reader = Reader::Open(zip, TestLimits());
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->entries().size(), 2u);
  const Entry& a = reader->entries()[0];
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.declared_size, 5u);
  // Method 8 is deflate in the zip format.
  EXPECT_EQ(a.method, 8);
  EXPECT_EQ(a.crc, testing::RawCrc("hello"));
  EXPECT_TRUE(a.IsRegularFile());
  // The upper 16 bits of the external attributes hold the Unix mode, file type included.
  EXPECT_EQ(reader->entries()[1].external_attributes >> 16, 0120777u);
  EXPECT_FALSE(reader->entries()[1].IsRegularFile());
}

TEST_F(ArchiveReaderTest, SingleEntryRefusalsLeaveNoPartialFile) {
  // The checksum is compared only at the end of the stream, so 256 KB have been inflated by the
  // time this entry is refused. The symlink case is refused for its kind instead.
  RawEntry bad = RawFile("app.db", RandomBytes(256 * 1024, 2));
  bad.crc ^= 1;
  const std::vector<std::pair<std::string, std::vector<RawEntry>>> cases = {
      {"bad CRC", {bad}},
      {"symlink", {Symlink("app.db")}},
  };
  for (const auto& [label, entries] : cases) {
    SCOPED_TRACE(label);
    auto reader = Reader::Open(Write(RawZip(entries)), TestLimits());
    ASSERT_TRUE(reader);
    const fs::path target = dir_ / "app.db.restore-check";
    EXPECT_FALSE(reader->ExtractTo("app.db", target));
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST(ArchiveNames, SafeNames) {
  // Only an element that is exactly ".." is refused; "a..b" and "..data" merely contain dots. The
  // name with a NUL needs its length spelled out, or the string would end at "a".
  const std::vector<std::pair<std::string, bool>> cases = {
      {"uploads/a.jpg", true}, {"uploads/sub/b.png", true},
      {"a..b", true},          {"..data", true},
      {"uploads/../x", false}, {"..", false},
      {"/etc/x", false},       {"uploads//x", false},
      {"uploads/a\\b", false}, {"C:x", false},
      {"z:/x", false},         {"", false},
      {"uploads/", false},     {std::string("a\0b", 3), false},
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(IsSafeEntryName(name), safe) << name;
  }
  // For a folder one trailing slash is part of the name; a second one still leaves an empty
  // element and is refused.
  EXPECT_TRUE(IsSafeEntryName("uploads/sub/", /*folder=*/true));
  EXPECT_FALSE(IsSafeEntryName("uploads//", /*folder=*/true));
}

// The callback returns a text saying what went wrong, which ends up in the report.
TEST(ArchiveSpace, ExtractionThatDoesNotFitIsRefusedBeforeWriting) {
  const auto outcome = testing::RunOnSmallDisk(1 * kMiB, [](const std::string& disk) {
    // The zip is kept off the small disk so that it takes none of the space being measured; the
    // process id keeps parallel runs apart.
    const fs::path zip = SystemTempDir() / ("nv-space-" + std::to_string(::getpid()) + ".zip");
    WriteRawFile(zip.string(), RawZip({RawFile("uploads/a", RandomBytes(600 * 1024, 3)),
                                       RawFile("uploads/b", RandomBytes(600 * 1024, 4))}));
    Limits limits = TestLimits();
    limits.free_space_reserve = 512 * 1024;
    auto reader = Reader::Open(zip, limits);
    // Removed right after opening, so no later return leaves it behind. The reader still holds the
    // file open, and on POSIX its data lasts until it is closed.
    fs::remove(zip);
    if (!reader) return "open: " + reader.error().message;
    const fs::path dest = fs::path(disk) / "images.restoring";
    auto tree = reader->ExtractSubtree("uploads/", dest);
    if (tree) return std::string("extraction was accepted");
    const ArchiveError& e = tree.error();
    if (e.kind != Refusal::kNoSpace) return "wrong refusal: " + e.message;
    // Both files and the reserve are added up: 1,228,800 + 524,288 = 1,753,088 bytes, against a
    // disk of 1,048,576.
    if (e.needed != 1200 * 1024 + 512 * 1024) return "needed " + std::to_string(e.needed);
    // A value above 1 MiB would mean that the space was measured on another file system than the
    // destination's.
    if (e.free == 0 || e.free > kMiB) return "free " + std::to_string(e.free);
    if (e.message.find("needed") == std::string::npos) return "text: " + e.message;
    if (!fs::is_empty(disk)) return std::string("something was written");
    // One file of 614,400 bytes would fit by itself; with the reserve it needs 1,138,688, so this
    // shows that ExtractTo counts the reserve too.
    auto single = reader->ExtractTo("uploads/a", fs::path(disk) / "big");
    if (single) return std::string("600 KB and a 512 KB reserve fit in 1 MB");
    return std::string();
  });
  // Where the small disk cannot be set up the test is skipped, since that says nothing about the
  // reader.
  if (!outcome.available) GTEST_SKIP() << "no private mount namespace: " << outcome.report;
  EXPECT_TRUE(outcome.passed) << outcome.report;
}

}  // namespace
}  // namespace norvessa::archive
