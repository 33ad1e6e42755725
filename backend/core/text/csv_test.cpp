// The CSV writer: quoting and the formula guard as tables of fields, the shape of a file,
// and a round trip through Python's own csv reader.

#include "core/text/csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace norvessa::text {
namespace {

TEST(CSVField, QuotesWhatWouldBreakTheRowAndDoublesQuotes) {
  struct Case {
    std::string field;
    std::string written;
  };
  // Only white space at the start calls for quotes, the no-break space included; a trailing blank
  // is written bare. An apostrophe already in the text gets no special treatment.
  const std::vector<Case> cases = {
      {"", ""},
      {"plain", "plain"},
      {"Dupont, Jean", "\"Dupont, Jean\""},
      {"dit \"Jeannot\"", "\"dit \"\"Jeannot\"\"\""},
      {"line one\nline two", "\"line one\nline two\""},
      {"cr\rinside", "\"cr\rinside\""},
      {" leading blank", "\" leading blank\""},
      {"\xC2\xA0no-break space first", "\"\xC2\xA0no-break space first\""},
      {"trailing blank ", "trailing blank "},
      {"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
      {"'already quoted", "'already quoted"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeCSVField(c.field), c.written) << c.field;
}

TEST(CSVField, AFieldThatASpreadsheetWouldRunGetsALeadingApostrophe) {
  struct Case {
    std::string field;
    std::string written;
  };
  // "-5+1" starts as a number but the second sign is not allowed in one, so it is guarded. "\rcmd"
  // is quoted as well because a carriage return needs quotes anywhere in a field, while a tab
  // behind the apostrophe does not.
  const std::vector<Case> cases = {
      // Numbers and phone numbers stay as they are.
      {"+213 555 12 34 12", "+213 555 12 34 12"},
      {"-5", "-5"},
      {"-12.5", "-12.5"},
      {"+33 (0)1 23-45-67", "+33 (0)1 23-45-67"},
      {"0555123412", "0555123412"},
      // Anything else that begins like a formula.
      {"=1+1", "'=1+1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"+cmd|x", "'+cmd|x"},
      {"-", "'-"},
      {"- 5", "'- 5"},
      {"-5+1", "'-5+1"},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"\tcmd", "'\tcmd"},
      {"\rcmd", "\"'\rcmd\""},
      {"=a,b", "\"'=a,b\""},
      // Only the first character counts.
      {"a=b", "a=b"},
      {" =1+1", "\" =1+1\""},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeCSVField(c.field), c.written) << c.field;
}

TEST(CSVFile, StartsWithTheMarkAndEndsEveryRowWithALineFeed) {
  EXPECT_EQ(EncodeCSV({}), "\xEF\xBB\xBF");
  EXPECT_EQ(EncodeCSV({{"Nom", "Prenom"}}), "\xEF\xBB\xBFNom,Prenom\n");
  // The expected text is split after the mark because "a" is a hex digit and would otherwise be
  // read as part of the \xBF escape. Three empty fields leave two commas.
  EXPECT_EQ(EncodeCSV({{"a", "", "c"}, {"", "", ""}}),
            "\xEF\xBB\xBF"
            "a,,c\n,,\n");
}

// Script and argument are put between single quotes for the shell, so neither may contain one. A
// failed start gives an empty string, which the caller checks for before parsing.
std::string RunPython(const std::string& script, const std::string& arg) {
  std::string cmd = "python3 -c '" + script + "' '" + arg + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(CSVFile, PythonsCsvReaderReadsBackEveryField) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const std::vector<CSVRow> rows = {
      {"Nom", "Notes", "Telephone"},
      {"Benali", "a, b \"c\"\nsecond line", "+213 555 12 34 12"},
      {"", " blank first", "=1+1"},
      {"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", "cr\r\nlf", "-5"},
  };
  // mkstemp writes the final name over the X characters, so this has to be a writable array.
  char path[] = "/tmp/nv-csv-test-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  { std::ofstream(path, std::ios::binary) << EncodeCSV(rows); }
  // The utf-8-sig encoding drops the mark, which would otherwise stick to "Nom", and the empty
  // newline setting keeps "\r\n" inside a field as it was written.
  const std::string read = RunPython(
      "import csv, json, sys\n"
      "with open(sys.argv[1], encoding=\"utf-8-sig\", newline=\"\") as f:\n"
      "    print(json.dumps(list(csv.reader(f))))\n",
      path);
  std::remove(path);
  std::vector<CSVRow> expected = rows;
  // The one field that the guard changes; the phone number and "-5" come back as they went in. To
  // a CSV reader the apostrophe is ordinary data.
  expected[2][2] = "'=1+1";
  ASSERT_FALSE(read.empty());
  EXPECT_EQ(nlohmann::json::parse(read), nlohmann::json(expected)) << read;
}

}  // namespace
}  // namespace norvessa::text
