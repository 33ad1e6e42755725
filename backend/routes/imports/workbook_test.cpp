#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/base/files.h"
#include "core/xlsx/testing/workbooks.h"
#include "core/xlsx/writer.h"
#include "routes/imports/services.h"
#include "routes/imports/strings.h"

namespace norvessa::routes::imports {
namespace {

namespace fs = std::filesystem;
using xlsx::CellValue;
using Rows = std::vector<std::vector<std::string>>;

constexpr const char* kUuid = "01890a5d-ac96-774b-bcce-b302099a8057";

// 2025-06-15 10:30:20 in Algiers.
TimePoint Now() {
  ::setenv("TZ", "Africa/Algiers", 1);
  ::tzset();
  std::tm tm{};
  tm.tm_year = 125, tm.tm_mon = 5, tm.tm_mday = 15, tm.tm_hour = 10, tm.tm_min = 30;
  tm.tm_sec = 20, tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// A workbook whose sheets hold these text rows under a header row.
std::string Workbook(const std::vector<std::pair<std::string, Rows>>& sheets) {
  xlsx::WorkbookSpec spec;
  for (const auto& [name, rows] : sheets) {
    xlsx::SheetSpec sheet{name, {{CellValue::Text("header")}}, {}, {}};
    for (const auto& row : rows) {
      std::vector<CellValue> cells;
      for (const auto& text : row) cells.push_back(text.empty() ? CellValue{} : CellValue::Text(text));
      sheet.rows.push_back(std::move(cells));
    }
    spec.sheets.push_back(std::move(sheet));
  }
  auto bytes = xlsx::WriteWorkbook(spec);
  EXPECT_TRUE(bytes) << bytes.error().message;
  return bytes.value_or("");
}

ImportPreview Parse(const std::string& bytes, std::string_view locale = "en") {
  auto preview = ParseImportFile(bytes, locale, Now());
  EXPECT_TRUE(preview) << preview.error().message;
  return preview.value_or(ImportPreview::Empty());
}

// ---- the rules ----

struct RuleCase {
  const char* what;
  std::string sheet;  // "Patients", "Consultations" or "Appointments"
  std::vector<std::string> row;
  std::string message;  // empty: accepted
};

TEST(ParseImportFile, EachRowGivesItsRecordOrItsFirstFault) {
  const std::string wrong_insurance = "Insurance Type must be one of: None, CNAS, CASNOS";
  const std::string wrong_visit =
      "Visit Type must be one of: Consultation, Follow-up, Procedure, Vaccination, Certificate, "
      "Other";
  const ImportStrings& en = StringsFor("en");
  const RuleCase cases[] = {
      {"only notes", "Patients", {"", "", "", "", "", "", "", "", "", "", "", "", "n"}, en.import_id_required},
      {"no first name", "Patients", {"P9"}, en.first_name_required},
      {"month of one digit", "Patients", {"P9", "A", "", "2023-2-01"}, en.dob_format},
      {"slashes", "Patients", {"P9", "A", "", "01/02/2023"}, en.dob_format},
      {"no leap day", "Patients", {"P9", "A", "", "2023-02-29"}, en.dob_format},
      {"leap day", "Patients", {"P9", "A", "", "2024-02-29"}, ""},
      {"sex f", "Patients", {"P9", "A", "", "", "f"}, ""},
      {"sex X", "Patients", {"P9", "A", "", "", "X"}, en.sex_format},
      {"blood type as written", "Patients", {"P9", "A", "", "", "", "", "", "", "Z+"}, ""},
      {"insurance label fr", "Patients", {"P9", "A", "", "", "", "", "", "", "", "Aucun"}, ""},
      {"insurance label ar", "Patients", {"P9", "A", "", "", "", "", "", "", "", "لا شيء"}, ""},
      {"insurance value", "Patients", {"P9", "A", "", "", "", "", "", "", "", "NONE"}, ""},
      {"insurance unknown", "Patients", {"P9", "A", "", "", "", "", "", "", "", "mutuelle"}, wrong_insurance},
      {"duplicate", "Patients", {"P1", "B"}, "Patient Import ID \"P1\" is already used by an earlier row -- each one must be unique in this file"},
      {"duplicate with another fault", "Patients", {"P1", ""}, en.first_name_required},
      {"consultation without ID", "Consultations", {"", "2024-01-01", "9:00"}, en.import_id_required},
      {"consultation of a refused patient", "Consultations", {"PX", "2024-01-01", "9:00"}, "Patient Import ID \"PX\" doesn't match any row in the Patients sheet"},
      {"consultation without date", "Consultations", {"P1", "", "9:00"}, en.consult_date_required},
      {"consultation date", "Consultations", {"P1", "2024-13-01", "9:00"}, en.consult_date_format},
      {"consultation without time", "Consultations", {"P1", "2024-01-01"}, en.consult_time_required},
      {"time 9:05", "Consultations", {"P1", "2030-01-01", "9:05"}, ""},
      {"time 09:5", "Consultations", {"P1", "2024-01-01", "09:5"}, en.consult_time_format},
      {"time 24:00", "Consultations", {"P1", "2024-01-01", "24:00"}, en.consult_time_format},
      {"time 09:05:00", "Consultations", {"P1", "2024-01-01", "09:05:00"}, en.consult_time_format},
      {"follow-up", "Consultations", {"P1", "2024-01-01", "9:00", "", "", "", "", "2024-1-1"}, en.follow_up_format},
      {"appointment without date", "Appointments", {"P1", "", "9:00"}, en.sched_date_required},
      {"appointment date", "Appointments", {"P1", "2025/07/01", "9:00"}, en.sched_date_format},
      {"appointment without time", "Appointments", {"P1", "2025-07-01"}, en.sched_time_required},
      {"appointment time", "Appointments", {"P1", "2025-07-01", "9h00"}, en.sched_time_format},
      {"a minute already past", "Appointments", {"P1", "2025-06-15", "10:29"}, en.past_appointment},
      {"this minute", "Appointments", {"P1", "2025-06-15", "10:30"}, en.past_appointment},
      {"later today", "Appointments", {"P1", "2025-06-15", "10:31", "Suivi"}, ""},
      {"before the clock's range", "Appointments", {"P1", "1005-06-15", "10:31"}, en.past_appointment},
      {"after the clock's range", "Appointments", {"P1", "9999-06-15", "10:31"}, ""},
      {"visit type unknown", "Appointments", {"P1", "2025-07-01", "9:00", "house call"}, wrong_visit},
      {"unknown patient", "Appointments", {"P7", "2020-01-01"}, "Patient Import ID \"P7\" doesn't match any row in the Patients sheet"},
  };
  for (const auto& c : cases) {
    Rows patients = {{"P1", "Amina"}, {"PX", ""}};
    std::vector<std::pair<std::string, Rows>> sheets = {{"Patients", patients}};
    if (c.sheet == "Patients") {
      sheets[0].second.push_back(c.row);
    } else {
      sheets.push_back({c.sheet, {c.row}});
    }
    ImportPreview p = Parse(Workbook(sheets));
    // The second fixture patient (no first name) is always refused.
    ASSERT_GE(p.issues->size(), 1u) << c.what;
    if (c.message.empty()) {
      EXPECT_EQ(p.issues->size(), 1u) << c.what << ": " << p.issues->back().message;
      const std::size_t records =
          p.patients->size() + p.consultations->size() + p.appointments->size();
      EXPECT_EQ(records, 2u) << c.what;
    } else {
      ASSERT_EQ(p.issues->size(), 2u) << c.what;
      const ImportRowIssue& issue = p.issues->back();
      EXPECT_EQ(issue.message, c.message) << c.what;
      EXPECT_EQ(issue.sheet, c.sheet) << c.what;
      EXPECT_EQ(issue.row_number, c.sheet == "Patients" ? 4 : 2) << c.what;
      EXPECT_EQ(issue.severity, "error");
    }
  }
}

TEST(ParseImportFile, RecordsKeepWhatWasWrittenAndMapTheLists) {
  ImportPreview p = Parse(Workbook({
      {"Patients",
       {{" P1 ", "Amina", "Benali", "1990-05-17", "f", "0555", "Oran", "123", "Z+", "Aucun", "pollen",
         "asthma", "note"},
        {"   ", " "}}},
      {"Consultations",
       {{"P1", "2024-03-01", "9:05", "motif", "exam", "dx", "plan", "2024-04-01", "72.5", "170",
         "12/8", "37.2"}}},
      {"Appointments", {{"P1", "2025-07-01", "14:30", "FOLLOW_UP", "bring results"}}},
  }));
  ASSERT_EQ(p.patients->size(), 1u);
  EXPECT_TRUE(p.issues->empty()) << p.issues->front().message;
  const ImportedPatient& pt = p.patients->front();
  EXPECT_EQ(pt.import_id, "P1");
  EXPECT_EQ(pt.row_number, 2);
  EXPECT_EQ(pt.sex, "F");
  EXPECT_EQ(pt.blood_type, "Z+");
  EXPECT_EQ(pt.insurance_type, "none");
  EXPECT_EQ(pt.notes, "note");
  ASSERT_EQ(p.consultations->size(), 1u);
  EXPECT_EQ(p.consultations->front().consultation_time, "9:05");
  EXPECT_EQ(p.consultations->front().temperature, "37.2");
  ASSERT_EQ(p.appointments->size(), 1u);
  EXPECT_EQ(p.appointments->front().visit_type, "follow_up");
  EXPECT_EQ(p.appointments->front().notes, "bring results");
}

TEST(ParseImportFile, IssuesCarryTheLocalesSheetNameAndTheRowsValues) {
  const std::string bytes = Workbook({
      {"Patients", {{"P1", "Amina"}}},
      {"Consultations", {{"P2", "2024-01-01"}}},
      {"Rendez-vous", {{"P1", "bad"}}},
  });
  ImportPreview en = Parse(bytes, "en");
  ASSERT_EQ(en.issues->size(), 2u);
  EXPECT_EQ((*en.issues)[0].sheet, "Consultations");
  EXPECT_EQ((*en.issues)[0].values,
            (std::map<std::string, std::string>{{"Patient Import ID", "P2"},
                                                {"Consultation Date (YYYY-MM-DD)", "2024-01-01"}}));
  EXPECT_EQ((*en.issues)[1].sheet, "Appointments");
  EXPECT_EQ((*en.issues)[1].message, "Scheduled Date must be YYYY-MM-DD");
  for (const char* locale : {"de", "EN", ""}) {
    ImportPreview fr = Parse(bytes, locale);
    ASSERT_EQ(fr.issues->size(), 2u);
    EXPECT_EQ((*fr.issues)[1].sheet, "Rendez-vous") << locale;
    EXPECT_EQ((*fr.issues)[1].message, "La date du rendez-vous doit être au format AAAA-MM-JJ");
    EXPECT_EQ((*fr.issues)[1].values.count("ID d'import patient"), 1u);
  }
  ImportPreview ar = Parse(bytes, "ar");
  EXPECT_EQ((*ar.issues)[1].sheet, "المواعيد");
}

TEST(ParseImportFile, AWorkbookWithoutTheSheetsGivesFourEmptyLists) {
  ImportPreview p = Parse(Workbook({{"Sheet1", {{"P1", "Amina"}}}}));
  EXPECT_TRUE(p.patients->empty());
  EXPECT_TRUE(p.consultations->empty());
  EXPECT_TRUE(p.appointments->empty());
  EXPECT_TRUE(p.issues->empty());
  EXPECT_TRUE(p.known_patients->empty());
}

// ---- workbooks of other writers ----

TEST(ParseImportFile, AWorkbookThatOpenpyxlWrote) {
  if (!xlsx::testing::HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  auto dir = MakePrivateTempDir("nv-import-test");
  ASSERT_TRUE(dir);
  const fs::path file = *dir / "filled.xlsx";
  auto run = xlsx::testing::RunPython(
      "import sys, datetime, openpyxl\n"
      "wb = openpyxl.Workbook()\n"
      "ws = wb.active\n"
      "ws.title = 'Patients'\n"
      "ws.append(['ID d\\'import patient', 'Prénom'])\n"
      "ws.append(['P1', 'Amina', 'Benali', datetime.date(1990, 5, 17), 'F', 555123456])\n"
      "ws['D2'].number_format = 'yyyy-mm-dd'\n"
      "ws.append([2, 'Karim', None, datetime.date(1985, 1, 9), None, None, None, None, None, 'cnas'])\n"
      "ws['D3'].number_format = 'mm-dd-yy'\n"  // openpyxl's name of the built-in short date (14)
      "ws.append(['P3', 'Lina', None, None, None, None, None, None, None, None, None, None, '=1+1'])\n"
      "c = wb.create_sheet('Consultations')\n"
      "c.append(['h'])\n"
      "c.append(['P1', datetime.date(2024, 3, 1), datetime.time(9, 5), 'cough', None, None, None, None, 72.5, 170])\n"
      "c['B2'].number_format = 'yyyy-mm-dd'\n"
      "c['C2'].number_format = 'h:mm'\n"
      "c.append(['2', datetime.datetime(2024, 3, 2, 14, 0), datetime.time(14, 0)])\n"
      "c['B3'].number_format = 'yyyy-mm-dd'\n"
      "c['C3'].number_format = 'h:mm'\n"
      "a = wb.create_sheet('Rendez-vous')\n"
      "a.append(['h'])\n"
      "a.append(['P3', '2099-01-01', '8:00', 'Acte'])\n"
      "wb.save(sys.argv[1])\n",
      {file.string()});
  ASSERT_EQ(run.status, 0) << run.out;
  auto bytes = ReadFile(file);
  fs::remove_all(*dir);
  ASSERT_TRUE(bytes);
  ImportPreview p = Parse(*bytes, "en");
  EXPECT_TRUE(p.issues->empty()) << p.issues->front().message;
  ASSERT_EQ(p.patients->size(), 3u);
  EXPECT_EQ((*p.patients)[0].date_of_birth, "1990-05-17");
  EXPECT_EQ((*p.patients)[0].phone_number, "555123456");
  EXPECT_EQ((*p.patients)[1].import_id, "2");
  EXPECT_EQ((*p.patients)[1].date_of_birth, "1985-01-09");
  EXPECT_EQ((*p.patients)[1].insurance_type, "cnas");
  EXPECT_EQ((*p.patients)[2].notes, "");  // a formula without a cached value reads empty
  ASSERT_EQ(p.consultations->size(), 2u);
  EXPECT_EQ((*p.consultations)[0].consultation_date, "2024-03-01");
  EXPECT_EQ((*p.consultations)[0].consultation_time, "9:05");
  EXPECT_EQ((*p.consultations)[0].weight, "72.5");
  EXPECT_EQ((*p.consultations)[1].consultation_date, "2024-03-02");
  EXPECT_EQ((*p.consultations)[1].consultation_time, "14:00");
  ASSERT_EQ(p.appointments->size(), 1u);
  EXPECT_EQ((*p.appointments)[0].visit_type, "procedure");
}

TEST(ParseImportFile, AWorkbookOfLibxlsxwritersConstantMemoryMode) {
  auto dir = MakePrivateTempDir("nv-import-test");
  ASSERT_TRUE(dir);
  const std::string file = (*dir / "cm.xlsx").string();
  std::string tmpdir = dir->string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;  // strings written inline
  options.tmpdir = tmpdir.data();
  lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
  ASSERT_NE(wb, nullptr);
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd");
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Patients");
  worksheet_write_string(ws, 0, 0, "header", nullptr);
  worksheet_write_string(ws, 1, 0, "P1", nullptr);
  worksheet_write_string(ws, 1, 1, "Amina", nullptr);
  worksheet_write_number(ws, 1, 3, 32645, date);  // 1989-05-17
  worksheet_write_formula_num(ws, 1, 5, "=1000+234", nullptr, 1234);
  lxw_worksheet* cs = workbook_add_worksheet(wb, "Consultations");
  worksheet_write_string(cs, 0, 0, "header", nullptr);
  worksheet_write_string(cs, 1, 0, "P1", nullptr);
  worksheet_write_number(cs, 1, 1, 45352, date);
  worksheet_write_string(cs, 1, 2, "10:15", nullptr);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  auto bytes = ReadFile(file);
  fs::remove_all(*dir);
  ASSERT_TRUE(bytes);
  ImportPreview p = Parse(*bytes);
  ASSERT_EQ(p.patients->size(), 1u);
  EXPECT_EQ((*p.patients)[0].first_name, "Amina");
  EXPECT_EQ((*p.patients)[0].date_of_birth, "1989-05-17");
  EXPECT_EQ((*p.patients)[0].phone_number, "1234");  // the formula's result
  ASSERT_EQ(p.consultations->size(), 1u);
  EXPECT_EQ((*p.consultations)[0].consultation_date, "2024-03-01");
}

// ---- what cannot be read ----

TEST(ParseImportFile, AZipBombStopsAtThePartLimit) {
  const std::string bomb = xlsx::testing::SheetXml(std::string(std::size_t{65} << 20, ' '));
  auto parts = xlsx::testing::WorkbookParts({"Patients"});
  parts.push_back({"xl/worksheets/sheet1.xml", bomb});
  const std::string bytes = xlsx::testing::ZipOf(parts);
  ASSERT_LT(bytes.size(), std::size_t{1} << 20);
  auto preview = ParseImportFile(bytes, "en", Now());
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().message,
            "not a valid .xlsx file: xl/worksheets/sheet1.xml inflates to more than 64 MiB");
}

TEST(ParseImportFile, ASheetOfTooManyRows) {
  std::string rows;
  for (int i = 1; i <= 100001; ++i) {
    rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) +
            "\" t=\"inlineStr\"><is><t>P</t></is></c></row>";
  }
  auto parts = xlsx::testing::WorkbookParts({"Patients"});
  parts.push_back({"xl/worksheets/sheet1.xml", xlsx::testing::SheetXml(rows)});
  auto preview = ParseImportFile(xlsx::testing::ZipOf(parts), "en", Now());
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().message,
            "not a valid .xlsx file: sheet Patients has more than 100000 rows");
}

TEST(ParseImportFile, ATruncatedPartGivesNoRows) {
  const std::string sheet = xlsx::testing::SheetXml(
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>P1</t></is></c><c r=\"B2\" "
      "t=\"inlineStr\"><is><t>Amina</t></is></c></row>");
  auto parts = xlsx::testing::WorkbookParts({"Patients"});
  parts.push_back({"xl/worksheets/sheet1.xml", sheet.substr(0, sheet.size() - 30)});
  auto preview = ParseImportFile(xlsx::testing::ZipOf(parts), "en", Now());
  ASSERT_FALSE(preview);
  EXPECT_TRUE(preview.error().message.starts_with("not a valid .xlsx file: ")) << preview.error().message;
  auto not_zip = ParseImportFile("PK\x03\x04 not really", "en", Now());
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().message.starts_with("not a valid .xlsx file: "));
}

// ---- the template and the failures workbook, read by openpyxl ----

std::string Inspect(const std::string& bytes) {
  auto dir = MakePrivateTempDir("nv-import-test");
  if (!dir) return "";
  const fs::path file = *dir / "out.xlsx";
  { std::ofstream(file, std::ios::binary) << bytes; }
  auto run = xlsx::testing::RunPython(
      "import sys, openpyxl\n"
      "wb = openpyxl.load_workbook(sys.argv[1])\n"
      "print('active', wb.active.title)\n"
      "for ws in wb.worksheets:\n"
      "    print('sheet', ws.title)\n"
      "    for row in ws.iter_rows():\n"
      "        for c in row:\n"
      "            if c.value is not None:\n"
      "                print(' ', c.coordinate, c.data_type, repr(c.value), 'bold' if c.font.b else '')\n"
      "    for k, d in sorted(ws.column_dimensions.items()):\n"
      "        if d.width: print('  width', k, d.width)\n"
      "    for dv in ws.data_validations.dataValidation:\n"
      "        print('  list', dv.sqref, dv.type, dv.formula1, dv.allow_blank)\n"
      // openpyxl reads an absent alert or prompt as shown; the file's own attributes tell.
      "import zipfile\n"
      "for name in zipfile.ZipFile(sys.argv[1]).namelist():\n"
      "    text = zipfile.ZipFile(sys.argv[1]).read(name).decode('utf-8', 'replace')\n"
      "    for attr in ('showErrorMessage=\"1\"', 'showInputMessage=\"1\"', 'promptTitle', 'errorTitle'):\n"
      "        if attr in text: print('alert or prompt', name, attr)\n",
      {file.string()});
  fs::remove_all(*dir);
  return run.status == 0 ? run.out : "failed: " + run.out;
}

bool Has(const std::string& out, const std::string& line) {
  return out.find(line + "\n") != std::string::npos;
}

TEST(GenerateTemplate, SheetsHeadersWidthsAndListsInTheLocale) {
  if (!xlsx::testing::HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  auto bytes = GenerateTemplate("en");
  ASSERT_TRUE(bytes) << bytes.error().message;
  const std::string out = Inspect(*bytes);
  EXPECT_TRUE(Has(out, "active Patients")) << out;
  EXPECT_EQ(out.find("alert or prompt"), std::string::npos) << out;
  EXPECT_NE(out.find("sheet Patients\n  A1 s 'Patient Import ID' bold\n  B1 s 'First Name' bold"),
            std::string::npos) << out;
  EXPECT_TRUE(Has(out, "  M1 s 'Notes' bold")) << out;
  EXPECT_TRUE(Has(out, "  width M 22.0") || Has(out, "  width M 22.7109375")) << out;
  EXPECT_TRUE(Has(out, "  list E2:E1000 list \"M,F\" True")) << out;
  EXPECT_TRUE(Has(out, "  list I2:I1000 list \"O+,O-,A+,A-,B+,B-,AB+,AB-\" True")) << out;
  EXPECT_TRUE(Has(out, "  list J2:J1000 list \"None,CNAS,CASNOS\" True")) << out;
  EXPECT_TRUE(Has(out, "sheet Consultations")) << out;
  EXPECT_TRUE(Has(out, "  L1 s 'Temperature (C)' bold")) << out;
  EXPECT_TRUE(Has(out, "  list D2:D1000 list \"Consultation,Follow-up,Procedure,Vaccination,Certificate,Other\" True")) << out;
  EXPECT_NE(out.find("sheet Instructions\n  A1 s 'How to use this file' \n  A3 s \"1. Patients"),
            std::string::npos) << out;
  EXPECT_TRUE(Has(out, "  width A 100.0") || Has(out, "  width A 100.7109375")) << out;
  const std::size_t order[] = {out.find("sheet Patients"), out.find("sheet Consultations"),
                               out.find("sheet Appointments"), out.find("sheet Instructions")};
  EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order))) << out;

  const std::string ar = Inspect(GenerateTemplate("ar").value_or(""));
  EXPECT_TRUE(Has(ar, "sheet المواعيد")) << ar;
  EXPECT_TRUE(Has(ar, "  list J2:J1000 list \"لا شيء,CNAS,CASNOS\" True")) << ar;
  const std::string other = Inspect(GenerateTemplate("de").value_or(""));
  EXPECT_TRUE(Has(other, "sheet Rendez-vous")) << other;
}

TEST(BuildFailedImportsWorkbook, GroupsHeadersAndReasons) {
  if (!xlsx::testing::HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  ExportFailedImportsRequest request;
  request.locale = "en";
  request.rows = {
      {"Patients", 3, {{"Patient Import ID", "P1"}, {"Notes", "=1+1"}}, "First Name is required", {}, {}},
      {"Mystery", 5, {{"b", "2"}, {"a", "1"}}, "odd", {}, {}},
      {"Patients", 4, {{"Patient Import ID", "P2"}}, "dup", {}, {}},
      {"Mystery", 6, {{"c", "3"}}, "odder", {}, {}},
      {"Rendez-vous", 2, {{"ID d'import patient", "P1"}}, "x", {}, {}},
  };
  auto bytes = BuildFailedImportsWorkbook(request);
  ASSERT_TRUE(bytes) << bytes.error().message;
  const std::string out = Inspect(*bytes);
  EXPECT_NE(out.find("sheet Patients\n  A1 s 'Patient Import ID' bold"), std::string::npos) << out;
  EXPECT_TRUE(Has(out, "  N1 s 'Row Number' bold")) << out;
  EXPECT_TRUE(Has(out, "  O1 s 'Reason' bold")) << out;
  EXPECT_TRUE(Has(out, "  M2 s '=1+1' ")) << out;  // text, never a formula
  EXPECT_TRUE(Has(out, "  N2 n 3 ")) << out;
  EXPECT_TRUE(Has(out, "  O2 s 'First Name is required' ")) << out;
  EXPECT_TRUE(Has(out, "  A3 s 'P2' ")) << out;
  EXPECT_NE(out.find("sheet Mystery\n  A1 s 'a' bold\n  B1 s 'b' bold\n  C1 s 'c' bold\n"
                     "  D1 s 'Row Number' bold\n  E1 s 'Reason' bold\n  A2 s '1' \n  B2 s '2' \n"
                     "  D2 n 5 \n  E2 s 'odd' \n  C3 s '3' \n"),
            std::string::npos) << out;
  // A sheet name of another locale takes that locale's header from the start-up table.
  EXPECT_NE(out.find("sheet Rendez-vous\n  A1 s \"ID d'import patient\" bold"), std::string::npos) << out;
  EXPECT_EQ(out.find("width"), std::string::npos) << out;
  EXPECT_EQ(out.find("list"), std::string::npos) << out;
  const std::size_t order[] = {out.find("sheet Patients"), out.find("sheet Mystery"),
                               out.find("sheet Rendez-vous")};
  EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order))) << out;

  const std::string none = Inspect(BuildFailedImportsWorkbook({{}, "en"}).value_or(""));
  EXPECT_EQ(none, "active Failures\nsheet Failures\n  A1 s 'Nothing failed.' \n");
  const std::string none_fr = Inspect(BuildFailedImportsWorkbook({{}, "xx"}).value_or(""));
  EXPECT_TRUE(Has(none_fr, "  A1 s 'Aucun échec.' ")) << none_fr;
}

TEST(BuildFailedImportsWorkbook, ASheetNameTheLibraryRefusesFailsTheBuild) {
  ExportFailedImportsRequest request{{{"a/b", 2, {}, "x", {}, {}}}, "en"};
  EXPECT_FALSE(BuildFailedImportsWorkbook(request));
}

// ---- resuming a stopped import ----

TEST(BuildFailedImportsWorkbook, AStoppedImportResumesWithoutCreatingAPatientTwice) {
  const ImportStrings& fr = StringsFor("fr");
  auto values = [](const std::vector<std::string>& header, std::vector<std::string> cells) {
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < cells.size(); ++i) out[header[i]] = cells[i];
    return out;
  };
  ExportFailedImportsRequest request;
  request.locale = "fr";
  request.rows = {
      {"Patients", 2, values(fr.patients_header, {"P1", "Amina"}), "", "created", kUuid},
      {"Patients", 3, values(fr.patients_header, {"P2", "Karim"}), "", "not_imported", {}},
      {"Consultations", 2, values(fr.consultations_header, {"P1", "2024-03-01", "9:05"}), "",
       "not_imported", {}},
      {"Rendez-vous", 2, values(fr.appointments_header, {"P1", "2020-01-01", "9:00"}),
       "La date/heure du rendez-vous est dans le passé", {}, {}},
  };
  auto bytes = BuildFailedImportsWorkbook(request);
  ASSERT_TRUE(bytes) << bytes.error().message;

  for (const char* locale : {"en", "fr", "ar"}) {
    ImportPreview p = Parse(*bytes, locale);
    ASSERT_EQ(p.known_patients->size(), 1u) << locale;
    EXPECT_EQ((*p.known_patients)[0].import_id, "P1");
    EXPECT_EQ((*p.known_patients)[0].uuid, kUuid);
    ASSERT_EQ(p.patients->size(), 1u) << locale;
    EXPECT_EQ((*p.patients)[0].import_id, "P2");
    ASSERT_EQ(p.consultations->size(), 1u) << locale;
    EXPECT_EQ((*p.consultations)[0].patient_import_id, "P1");
    ASSERT_EQ(p.issues->size(), 1u) << locale;  // the past appointment, again
  }

  if (!xlsx::testing::HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const std::string out = Inspect(*bytes);
  EXPECT_TRUE(Has(out, "  O1 s 'Raison de l'échec' bold") || Has(out, "  O1 s \"Raison de l'échec\" bold")) << out;
  EXPECT_TRUE(Has(out, "  P1 s 'UUID du patient' bold")) << out;
  EXPECT_TRUE(Has(out, "  O2 s 'Déjà importé' ")) << out;
  EXPECT_TRUE(Has(out, std::string("  P2 s '") + kUuid + "' ")) << out;
  EXPECT_TRUE(Has(out, "  O3 s 'Non importé' ")) << out;
  EXPECT_NE(out.find("sheet Consultations\n"), std::string::npos);
  EXPECT_TRUE(Has(out, "  N2 s 'Non importé' ")) << out;  // after 12 columns and the row number
}

TEST(ParseImportFile, AMarkedRowWithoutAValidUuidIsAnOrdinaryPatientRow) {
  Rows patients = {
      {"P1", "Amina", "", "", "", "", "", "", "", "", "", "", "", "2", "Already imported", "nope"},
      {"P2", "", "", "", "", "", "", "", "", "", "", "", "", "3", "تم استيراده سابقًا", kUuid},
      {"P2", "Again", "", "", "", "", "", "", "", "", "", "", "", "4", "Déjà importé", kUuid},
  };
  ImportPreview p = Parse(Workbook({{"Patients", patients}}));
  ASSERT_EQ(p.patients->size(), 1u);
  EXPECT_EQ((*p.patients)[0].import_id, "P1");
  ASSERT_EQ(p.known_patients->size(), 1u);
  EXPECT_EQ((*p.known_patients)[0].import_id, "P2");
  ASSERT_EQ(p.issues->size(), 1u);
  EXPECT_EQ((*p.issues)[0].row_number, 4);
  EXPECT_EQ((*p.issues)[0].message,
            "Patient Import ID \"P2\" is already used by an earlier row -- each one must be unique in this file");
}

}  // namespace
}  // namespace norvessa::routes::imports
