/*
 * Checks the identifier against fake source trees built in a temporary directory, and once against
 * the machine running the tests. Each case lists the files its tree holds with their modes, and
 * the fixture writes them out before GetMachineIDFrom reads them. Fixed expected values pin the
 * exact hashed text, so a change to the tags, the order or the normalization shows up here.
 */
#include "modules/system/machine_id.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>

#include "core/base/files.h"

namespace norvessa::system {
namespace {
namespace fs = std::filesystem;

constexpr const char* kMachineId = "/etc/machine-id";
constexpr const char* kDbusId = "/var/lib/dbus/machine-id";
constexpr const char* kUuid = "/sys/class/dmi/id/product_uuid";
constexpr const char* kBoard = "/sys/class/dmi/id/board_serial";
constexpr const char* kBios = "/sys/class/dmi/id/product_serial";

struct File {
  std::string content;
  // Readable by others unless a case says otherwise, since a source without that bit is ignored.
  mode_t mode = 0444;
};

class MachineIdTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakePrivateTempDir("nv-machine-id-test").value(); }
  void TearDown() override { fs::remove_all(root_); }

  // A fresh tree per case, so a case's files cannot leak into the next.
  fs::path Tree(const std::map<std::string, File>& files) {
    // The counter gives every call its own directory name: root_/0, then root_/1, and so on.
    fs::path tree = root_ / std::to_string(trees_++);
    for (const auto& [path, f] : files) {
      // The source paths are absolute, so the leading slash has to go or the file would land in
      // the real system tree.
      fs::path p = tree / fs::path(path).relative_path();
      EXPECT_TRUE(EnsureDir(p.parent_path(), 0755));
      EXPECT_TRUE(WriteFileAtomic(p, f.content, f.mode));
    }
    return tree;
  }

  fs::path root_;
  int trees_ = 0;
};

TEST_F(MachineIdTest, HashesTheUsablePartsInOrder) {
  // Expected values: sha256 of the joined parts, computed outside the program.
  const std::string kMachineOnly = "ab3928ed-a66f-f1ef-40d5-bb2e0ae39235";  // MACHINEID:0123...
  const std::string kUuidOnly = "5300eb60-caa1-9d82-43e4-032ac724e6af";     // SYSUUID:4C4C...
  // The text hashed here is
  // MACHINEID:0123456789ABCDEF0123456789ABCDEF|SYSUUID:4C4C4544-0042-3510-8052-B4C04F4E3232|BOARD:BSN12345|BIOS:BSN12345.
  // The serials differ in case in their files but are equal once upper-cased, and both stay.
  const std::string kAll = "18e02d05-145b-4a16-00a2-bd98d05a7942";
  const std::string mid = "0123456789abcdef0123456789abcdef";
  const std::string uuid = "4c4c4544-0042-3510-8052-b4c04f4e3232";

  struct Case {
    const char* name;
    std::map<std::string, File> files;
    std::string want;
  } cases[] = {
      {"machine id alone", {{kMachineId, {mid + "\n"}}}, kMachineOnly},
      {"case and surrounding space do not matter",
       {{kMachineId, {"  " + std::string("0123456789ABCDEF0123456789abcdef") + " \n"}}},
       kMachineOnly},
      {"dbus copy when /etc has none", {{kDbusId, {mid + "\n"}}}, kMachineOnly},
      {"dbus copy when /etc is unreadable to others",
       {{kMachineId, {"ffff0000ffff0000ffff0000ffff0000", 0400}}, {kDbusId, {mid}}},
       kMachineOnly},
      {"/etc wins over dbus",
       {{kMachineId, {mid}}, {kDbusId, {"99999999999999999999999999999999"}}},
       kMachineOnly},
      {"placeholder serials in any case leave the uuid",
       {{kUuid, {uuid}}, {kBoard, {"To Be Filled By O.E.M."}}, {kBios, {"  DEFAULT STRING\n"}}},
       kUuidOnly},
      {"owner-only DMI files are skipped even when this process can open them",
       {{kMachineId, {mid}}, {kUuid, {uuid, 0400}}, {kBoard, {"X", 0440}}, {kBios, {"Y", 0600}}},
       kMachineOnly},
      {"every part, equal serials counting twice",
       {{kMachineId, {mid}}, {kUuid, {uuid}}, {kBoard, {"bsn12345"}}, {kBios, {"BSN12345"}}},
       kAll},
  };
  // Several cases expect the same identifier on purpose: spacing, letter case, the file it came
  // from and ignored sources must leave no trace in it.
  for (auto& c : cases) {
    auto id = GetMachineIDFrom(Tree(c.files));
    ASSERT_TRUE(id) << c.name << ": " << id.error().message;
    EXPECT_EQ(*id, c.want) << c.name;
  }
}

TEST_F(MachineIdTest, NoUsablePartIsAnError) {
  // Three ways to end up with nothing: no files at all, values that are blank or placeholders in
  // various letter cases, and good-looking values whose mode hides them from other users.
  std::map<std::string, File> cases[] = {
      {},
      {{kMachineId, {"\n"}},
       {kUuid, {"00000000-0000-0000-0000-000000000000"}},
       {kBoard, {"None"}},
       {kBios, {"System Serial Number"}}},
      {{kUuid, {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"}},
       {kBoard, {"Not Specified"}},
       {kBios, {"o.e.m."}}},
      {{kMachineId, {"0123", 0400}}, {kUuid, {"4c4c", 0400}}},
  };
  for (auto& files : cases) {
    auto id = GetMachineIDFrom(Tree(files));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message, kNoMachineIdText);
  }
}

TEST(MachineIdLiveTest, ThisMachineGivesAStableUuidShapedIdentifier) {
  auto first = GetMachineID();
  // Some machines, such as minimal containers, may expose no usable source; that says nothing
  // about the code, so the test is skipped.
  if (!first) GTEST_SKIP() << first.error().message;
  EXPECT_TRUE(std::regex_match(
      *first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
  // A second call reads the sources afresh and must reach the same result.
  EXPECT_EQ(GetMachineID().value(), *first);
}

}  // namespace
}  // namespace norvessa::system
