/*
 * Feeds hand-made workbooks to Workbook::Open and ReadSheet and checks the rows, names and error
 * texts that come back. The helpers put row XML into a sheet part, add that to the parts of a
 * minimal workbook and zip the result, so a test can hold XML no spreadsheet program would write.
 * The first tests cover how cells, positions, dates and sheet names are read, the later ones cover
 * refusals and limits. Several tests expect Open to succeed on a bad sheet, since sheet parts are
 * read only by ReadSheet. The zipped bytes must stay alive as long as the workbook.
 */
#include "core/xlsx/reader.h"

#include <gtest/gtest.h>

#include "core/xlsx/testing/workbooks.h"

namespace norvessa::xlsx {
namespace {

using testing::Part;
using testing::SheetXml;
using testing::WorkbookParts;
using testing::ZipOf;

// A cell's s attribute is a 0-based index into cellXfs, not a numFmtId: s="1" picks format 14,
// s="2" the custom dd/mm/yyyy format 164 and s="3" format 20, a time of day. Reordering the xf
// elements changes what the tests below expect.
constexpr const char* kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"20\"/></cellXfs></styleSheet>";

// Cells with t="s" refer to these items by 0-based position. Item 1 joins its two runs into "rich
// runs" and must leave out the phonetic text; item 2 holds the _x000D_ escape, which is read as a
// carriage return.
constexpr const char* kShared =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<si><t>plain</t></si>"
    "<si><r><rPr><b/></rPr><t>rich </t></r><r><t xml:space=\"preserve\">runs</t></r>"
    "<rPh><t>PHONETIC</t></rPh></si>"
    "<si><t>line_x000D_break</t></si></sst>";

// Uses EXPECT and an early return because gtest's ASSERT macros work only in functions returning
// void. After a failure the caller gets no rows, so callers assert the row count before indexing.
// The workbook is gone on return, but each Cell owns its text.
std::vector<Row> ReadOnly(const std::string& bytes, const std::string& sheet,
                          ReadLimits limits = {}) {
  std::string error;
  auto wb = Workbook::Open(bytes, error, limits);
  EXPECT_TRUE(wb) << error;
  if (!wb) return {};
  std::vector<Row> rows;
  EXPECT_TRUE(wb->ReadSheet(sheet, rows, error)) << error;
  return rows;
}

// The part paths must match the relationship targets that WorkbookParts writes, or the reader
// would not find the sheet, strings and styles.
std::string OneSheet(const std::string& rows_xml, bool date1904 = false) {
  auto parts = WorkbookParts({"Data"}, date1904);
  parts.push_back({"xl/worksheets/sheet1.xml", SheetXml(rows_xml)});
  parts.push_back({"xl/sharedStrings.xml", kShared});
  parts.push_back({"xl/styles.xml", kStyles});
  return ZipOf(parts);
}

// H1 is a formula with no stored value and reads as empty, since formulas are not computed. Serial
// 45352 is 2024-03-01 under both date styles, shown in two ways. The fraction 0.378472 of a day is
// 9.0833 hours, so K1 shows 9:05.
TEST(Reader, CellTypesAsTheSpreadsheetShowsThem) {
  const std::string bytes = OneSheet(
      "<row r=\"1\">"
      "<c r=\"A1\" t=\"s\"><v>0</v></c>"
      "<c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
      "<c r=\"D1\" t=\"b\"><v>1</v></c>"
      "<c r=\"E1\" t=\"e\"><v>#DIV/0!</v></c>"
      "<c r=\"F1\"><f>1+1</f><v>2</v></c>"
      "<c r=\"G1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
      "<c r=\"H1\"><f>1+1</f></c>"
      "<c r=\"I1\" s=\"1\"><v>45352</v></c>"
      "<c r=\"J1\" s=\"2\"><v>45352</v></c>"
      "<c r=\"K1\" s=\"3\"><v>0.378472222222222</v></c>"
      "<c r=\"L1\"><v>72.5</v></c>"
      "<c r=\"M1\" t=\"s\"><v>2</v></c>"
      "</row>");
  auto rows = ReadOnly(bytes, "Data");
  ASSERT_EQ(rows.size(), 1u);
  const std::vector<std::string> expected = {"plain", "rich runs", "inline", "TRUE", "#DIV/0!", "2",
                                             "ab", "", "2024-03-01", "01/03/2024", "9:05", "72.5",
                                             "line\rbreak"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rows[0].At(static_cast<int>(i)), expected[i]) << "column " << i;
  }
}

// Positions may be left out of the XML. In row 4 the two cells without r take columns 0 and 1, and
// the row without a number follows 4 and becomes 5.
TEST(Reader, RowsAndColumnsByReferenceOrByPosition) {
  const std::string bytes = OneSheet(
      "<row r=\"1\"><c r=\"C1\" t=\"inlineStr\"><is><t>c</t></is></c></row>"
      "<row r=\"4\"><c t=\"inlineStr\"><is><t>a</t></is></c><c t=\"inlineStr\"><is><t>b</t></is>"
      "</c><c r=\"E4\"/></row>"
      "<row><c r=\"B5\"><v>5</v></c></row>"
      "<row r=\"7\"><c r=\"A7\" s=\"1\"/></row>");
  auto rows = ReadOnly(bytes, "Data");
  ASSERT_EQ(rows.size(), 3u);  // row 7 has no filled cell
  EXPECT_EQ(rows[0].number, 1);
  EXPECT_EQ(rows[0].At(2), "c");
  EXPECT_EQ(rows[0].At(0), "");
  EXPECT_EQ(rows[1].number, 4);
  EXPECT_EQ(rows[1].At(0), "a");
  EXPECT_EQ(rows[1].At(1), "b");
  EXPECT_EQ(rows[1].Width(), 2);  // the empty E4 does not count
  EXPECT_EQ(rows[2].number, 5);
  EXPECT_EQ(rows[2].At(1), "5");
}

// Serial 0 is the first day of the 1904 system, so the date1904 flag in the workbook part alone
// decides this result.
TEST(Reader, The1904SystemShiftsEveryDate) {
  auto rows = ReadOnly(OneSheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c></row>", true), "Data");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].At(0), "1904-01-01");
}

TEST(Reader, SheetNamesComeFromTheWorkbookThroughItsRelationships) {
  // The second sheet's part lies elsewhere and is named through a prefixed namespace.
  auto parts = WorkbookParts({"Patients", "Rendez-vous"});
  // parts[2] is the workbook's relationships part, and 21 is the length of the target being
  // replaced. The new target is relative to xl/, so "../xl/other/s2.xml" leads to xl/other/s2.xml.
  parts[2].content.replace(parts[2].content.find("worksheets/sheet2.xml"), 21, "../xl/other/s2.xml");
  parts.push_back({"xl/worksheets/sheet1.xml", SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")});
  parts.push_back({"xl/other/s2.xml",
                   "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                   "main\"><x:sheetData><x:row r=\"2\"><x:c r=\"B2\" t=\"inlineStr\"><x:is><x:t>"
                   "rv</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>"});
  parts.push_back({"xl/sharedStrings.xml", kShared});
  parts.push_back({"xl/styles.xml", kStyles});
  const std::string bytes = ZipOf(parts);
  std::string error;
  auto wb = Workbook::Open(bytes, error);
  ASSERT_TRUE(wb) << error;
  EXPECT_EQ(wb->SheetNames(), (std::vector<std::string>{"Patients", "Rendez-vous"}));
  std::vector<Row> rows;
  ASSERT_TRUE(wb->ReadSheet("Rendez-vous", rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].At(1), "rv");
  // Sheet names are matched exactly, so a different case finds nothing.
  EXPECT_FALSE(wb->ReadSheet("rendez-vous", rows, error));
}

// One input that Open must refuse; error_part is a piece of text the message has to contain, not
// the whole message.
struct Broken {
  const char* what;
  std::string bytes;
  ReadLimits limits;
  const char* error_part;
};

// Adds neither shared strings nor styles, although the relationships name both. Open accepts such
// a workbook, which lets the tests below reach ReadSheet.
std::string WithSheet(const std::string& content, bool stored = false) {
  auto parts = WorkbookParts({"Data"});
  parts.push_back({"xl/worksheets/sheet1.xml", content, stored});
  return ZipOf(parts);
}

TEST(Reader, RefusesWhatIsNotAReadableWorkbook) {
  const std::string good = WithSheet(SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
  // The part's name first occurs in its zip entry header and is 24 characters long, so the offset
  // of 40 used below lands 16 bytes past its end.
  std::string flipped = WithSheet(SheetXml(std::string(5000, ' ') + "<row r=\"1\"/>"));
  // A byte inside the compressed sheet changed: the inflate or the CRC check fails.
  flipped[flipped.find("xl/worksheets/sheet1.xml") + 40] ^= 0x55;
  const Broken cases[] = {
      {"not a zip", "just text", {}, "Not a zip archive"},
      {"cut short", good.substr(0, good.size() / 2), {}, ""},
      {"missing workbook", ZipOf({{"other.xml", "<a/>"}}), {}, "xl/workbook.xml is missing"},
      {"ill-formed workbook", ZipOf({{"xl/workbook.xml", "<workbook><sheets>"}}), {}, "xl/workbook.xml: "},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Workbook::Open(c.bytes, error, c.limits)) << c.what;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  auto wb = Workbook::Open(flipped, error);
  // Either call may be the one that refuses the damaged archive. If Open accepts it, reading the
  // sheet has to fail and leave no rows.
  if (wb) {
    std::vector<Row> rows;
    EXPECT_FALSE(wb->ReadSheet("Data", rows, error));
    EXPECT_TRUE(rows.empty());
  }
}

TEST(Reader, ASheetWhosePartIsTruncatedGivesNoRows) {
  const std::string full = SheetXml(
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>");
  std::string error;
  // The closing sheetData and worksheet tags take 24 of the 40 characters; the other 16 cut row 2
  // off inside its v element. Row 1 is still complete, yet must not be returned.
  const std::string bytes = WithSheet(full.substr(0, full.size() - 40));
  auto wb = Workbook::Open(bytes, error);
  ASSERT_TRUE(wb) << error;
  // Starts with one row, so the check below proves that a failed read empties the vector.
  std::vector<Row> rows{Row{}};
  EXPECT_FALSE(wb->ReadSheet("Data", rows, error));
  EXPECT_TRUE(rows.empty());
  EXPECT_NE(error.find("xl/worksheets/sheet1.xml: "), std::string::npos) << error;
}

TEST(Reader, APartIsInflatedOnlyUpToTheLimit) {
  ReadLimits limits;
  limits.max_part_bytes = 100000;
  // Five million spaces deflate to less than 50000 bytes, so the size of the archive says nothing
  // about the inflated size. The limit has to be applied while inflating.
  const std::string bomb = WithSheet(SheetXml(std::string(5'000'000, ' ')));
  ASSERT_LT(bomb.size(), 50000u);
  std::string error;
  auto wb = Workbook::Open(bomb, error, limits);
  ASSERT_TRUE(wb) << error;
  std::vector<Row> rows;
  EXPECT_FALSE(wb->ReadSheet("Data", rows, error));
  EXPECT_EQ(error, "xl/worksheets/sheet1.xml inflates to more than 100000 bytes");
  // One byte past the limit is enough to know the part is too long. The 2000 leaves room for the
  // small parts that Open inflated earlier.
  EXPECT_LE(wb->InflatedBytes(), 100000u + 1 + 2000);  // the small parts before it included
}

TEST(Reader, AllPartsTogetherAreInflatedOnlyUpToTheLimit) {
  ReadLimits limits;
  // Large enough for the parts Open reads, too small once the sheet's 10000 spaces are added. The
  // default limit for one part is far higher, so only the total can refuse here.
  limits.max_total_bytes = 3000;
  const std::string bytes = WithSheet(SheetXml(std::string(10000, ' ')));
  std::string error;
  auto wb = Workbook::Open(bytes, error, limits);
  ASSERT_TRUE(wb) << error;
  std::vector<Row> rows;
  EXPECT_FALSE(wb->ReadSheet("Data", rows, error));
  EXPECT_EQ(error, "the workbook inflates to more than 3000 bytes");
  // The count runs over all parts and stops at the first byte beyond the limit, 3000 + 1.
  EXPECT_EQ(wb->InflatedBytes(), 3001u);
}

TEST(Reader, ASheetHasABoundedNumberOfRows) {
  ReadLimits limits;
  limits.max_rows = 3;
  std::string rows_xml;
  // The rows have no cells and would not be returned, but they still count: the fourth one exceeds
  // the limit of 3.
  for (int i = 1; i <= 4; ++i) rows_xml += "<row r=\"" + std::to_string(i) + "\"/>";
  std::string error;
  const std::string bytes = WithSheet(SheetXml(rows_xml));
  auto wb = Workbook::Open(bytes, error, limits);
  ASSERT_TRUE(wb) << error;
  std::vector<Row> rows;
  EXPECT_FALSE(wb->ReadSheet("Data", rows, error));
  EXPECT_EQ(error, "sheet Data has more than 3 rows");
}

TEST(Reader, RefusesReferencesOutsideTheGrid) {
  // XFD is the last column of the grid, so XFE is one past it; rows start at 1, so A0 does not
  // exist; 1A has its digits before its letters. The last cell has a valid place but asks for
  // shared string 9 in a workbook without any.
  for (const char* cell : {"<c r=\"XFE1\"><v>1</v></c>", "<c r=\"A0\"><v>1</v></c>",
                           "<c r=\"1A\"><v>1</v></c>", "<c r=\"A1\" t=\"s\"><v>9</v></c>"}) {
    std::string error;
    const std::string bytes = WithSheet(SheetXml(std::string("<row r=\"1\">") + cell + "</row>"));
    auto wb = Workbook::Open(bytes, error);
    ASSERT_TRUE(wb) << error;
    std::vector<Row> rows;
    EXPECT_FALSE(wb->ReadSheet("Data", rows, error)) << cell;
  }
}

TEST(Reader, ADoctypeExpandsNoEntity) {
  const std::string bytes = WithSheet(
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY big \"BIGBIGBIG\">]>"
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&big;</t></is></c>"
      "</row></sheetData></worksheet>");
  std::string error;
  auto wb = Workbook::Open(bytes, error);
  ASSERT_TRUE(wb) << error;
  std::vector<Row> rows;
  // Both outcomes are accepted: refusing the sheet, or reading it with the entity left unexpanded.
  // Only the entity's replacement text must not appear.
  if (wb->ReadSheet("Data", rows, error)) {
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].At(0).find("BIG"), std::string_view::npos);
  }
}

}  // namespace
}  // namespace norvessa::xlsx
