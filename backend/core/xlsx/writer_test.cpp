/*
 * Writes workbooks with WriteWorkbook and reads them back with this library's reader and, where it
 * is installed, with openpyxl. The fixture points TMPDIR at an empty folder, so a test can also
 * check that no temporary file is left over after a success or a failure.
 */
#include "core/xlsx/writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "core/xlsx/reader.h"
#include "core/xlsx/testing/workbooks.h"

namespace norvessa::xlsx {
namespace {

namespace fs = std::filesystem;

// Points the system's temporary folder at a fresh one for the test.
class WriterTest : public ::testing::Test {
 protected:
  // The old value is copied before setenv, which may invalidate the pointer from getenv. The new
  // folder is made under the previous temporary folder, and the process id keeps parallel runs
  // apart.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_ = old;
    tmp_ = fs::temp_directory_path() / ("nv-xlsx-writer-" + std::to_string(::getpid()));
    fs::create_directories(tmp_);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    // An unset variable and an empty one are different states, hence the optional: a variable that
    // was not set is removed again.
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    fs::remove_all(tmp_);
  }
  bool TmpEmpty() const { return fs::is_empty(tmp_); }

  fs::path tmp_;
  std::optional<std::string> old_;
};

TEST_F(WriterTest, TextStaysTextAndNumbersStayNumbers) {
  WorkbookSpec spec;
  spec.sheets.push_back({"Échecs",
                         {{CellValue::Text("=1+1", true), CellValue::Number(7),
                           CellValue::Text("العربية")}},
                         {},
                         {}});
  // The empty first row still takes up row 1, so "b2" lands in A2 and the reader reports row
  // number 2.
  spec.sheets.push_back({"Second", {{}, {CellValue::Text("b2")}}, {}, {}});
  auto bytes = WriteWorkbook(spec);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_TRUE(TmpEmpty()) << "the library's files stay behind";

  std::string error;
  auto wb = Workbook::Open(*bytes, error);
  ASSERT_TRUE(wb) << error;
  EXPECT_EQ(wb->SheetNames(), (std::vector<std::string>{"Échecs", "Second"}));
  std::vector<Row> rows;
  ASSERT_TRUE(wb->ReadSheet("Échecs", rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].At(0), "=1+1");
  EXPECT_EQ(rows[0].At(1), "7");
  EXPECT_EQ(rows[0].At(2), "العربية");
  ASSERT_TRUE(wb->ReadSheet("Second", rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].number, 2);

  // Skips only the comparison with openpyxl; the checks above have already run.
  if (!testing::HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path file = tmp_ / "check.xlsx";
  { std::ofstream(file, std::ios::binary) << *bytes; }
  // openpyxl gives the type "s" for text and "n" for numbers, while a formula would show as "f".
  // The expected line therefore proves that "=1+1" was stored as bold text.
  auto run = testing::RunPython(
      "import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
      "c = ws['A1']\n"
      "print(c.data_type, c.value, c.font.b, ws['B1'].data_type, ws['B1'].value)\n",
      {file.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "s =1+1 True n 7\n");
}

TEST_F(WriterTest, ALibraryFailureEndsTheBuildAndLeavesNothingBehind) {
  // A slash is not allowed in a sheet name, an empty name is refused by WriteSheet itself, and the
  // last one exceeds the limit of 31 characters.
  for (const char* name : {"a/b", "", "this name is longer than thirty-one characters"}) {
    WorkbookSpec spec;
    spec.sheets.push_back({name, {{CellValue::Text("x")}}, {}, {}});
    auto bytes = WriteWorkbook(spec);
    EXPECT_FALSE(bytes) << "\"" << name << "\"";
    EXPECT_TRUE(TmpEmpty());
  }
  WorkbookSpec twice;
  // The second sheet fails after the first was added, so a partly built workbook has to be cleaned
  // up too.
  twice.sheets = {{"Same", {}, {}, {}}, {"Same", {}, {}, {}}};
  EXPECT_FALSE(WriteWorkbook(twice));
  EXPECT_TRUE(TmpEmpty());
}

}  // namespace
}  // namespace norvessa::xlsx
