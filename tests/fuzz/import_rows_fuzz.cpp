// libFuzzer target for the spreadsheet import's reading of rows into records
// (`ParseImportFile` of routes/imports/workbook.cpp): dates, times, numbers, labels and
// sheet names in the three languages. An input is
//   a byte choosing the locale of the reading (en, fr, ar),
//   a byte choosing the locale of the workbook's sheet names,
//   then the three sheets (patients, consultations, appointments) separated by form
//   feeds, rows by line feeds and cells by tabs; the first row is the header.
// A cell starting with '#' is a number, with '@' a number shown as a date, with '%' one
// shown as a time; any other is text. The workbook is built as a sound file, so every
// input reaches the rows. Each data row with a filled cell must come out as exactly one
// record, known patient or issue, and what is accepted must meet the import's rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "routes/imports/services.h"
#include "core/text/utf8.h"
#include "routes/imports/strings.h"
#include "tests/fuzz/stored_zip.h"

namespace {

using namespace norvessa;
using namespace norvessa::routes::imports;

std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // XML has no place for the other control characters.
        if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
    }
  }
  return out;
}

// Nothing but white space (Unicode's); a byte that is no UTF-8 is no space.
bool Blank(std::string_view text) {
  for (std::int32_t cp : text::DecodeUtf8(text)) {
    if (!text::IsUnicodeSpace(cp)) return false;
  }
  return true;
}

std::string ColumnName(std::size_t column) {
  std::string name;
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return name;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// A sheet of inline strings and numbers; style 1 shows a date, style 2 a time.
std::string SheetXml(std::string_view text, std::size_t& data_rows) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  data_rows = 0;
  const auto rows = Split(text, '\n');
  for (std::size_t r = 0; r < rows.size() && r < 200; ++r) {
    const std::string number = std::to_string(r + 1);
    xml += "<row r=\"" + number + "\">";
    bool filled = false;
    const auto cells = Split(rows[r], '\t');
    for (std::size_t c = 0; c < cells.size() && c < 20; ++c) {
      std::string_view cell = cells[c];
      const std::string ref = ColumnName(c) + number;
      const char kind = cell.empty() ? '\0' : cell.front();
      if (kind == '#' || kind == '@' || kind == '%') {
        std::string digits(cell.substr(1));
        char* end = nullptr;
        const double v = std::strtod(digits.c_str(), &end);
        const bool plain = digits.find_first_not_of("0123456789.eE+-") == std::string::npos;
        if (plain && !digits.empty() && end == digits.c_str() + digits.size() && v < 1e15 &&
            v > -1e15) {
          const char* style = kind == '@' ? " s=\"1\"" : kind == '%' ? " s=\"2\"" : "";
          xml += "<c r=\"" + ref + "\"" + style + "><v>" + digits + "</v></c>";
          filled = true;
          continue;
        }
      }
      const std::string escaped = Escape(cell);
      if (!Blank(escaped)) filled = true;
      xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + escaped +
             "</t></is></c>";
    }
    xml += "</row>";
    if (r > 0 && filled) ++data_rows;
  }
  return xml + "</sheetData></worksheet>";
}

constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>)"
    R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="20"/></cellXfs></styleSheet>)";

std::string Workbook(const ImportStrings& names, const std::vector<std::string>& sheets) {
  const std::string titles[] = {names.patients_sheet, names.consultations_sheet,
                                names.appointments_sheet};
  std::string workbook =
      R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
  std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
  std::vector<std::pair<std::string, std::string>> parts;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"" + Escape(titles[i]) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n +
                "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml", sheets[i]);
  }
  parts.emplace_back("xl/workbook.xml", workbook + "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  parts.emplace_back("xl/styles.xml", std::string(kStyles));
  return fuzz::StoredZip(parts);
}

bool IsIsoDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  const int m = (s[5] - '0') * 10 + (s[6] - '0');
  const int d = (s[8] - '0') * 10 + (s[9] - '0');
  return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

bool IsClockTime(std::string_view s) {
  const std::size_t colon = s.find(':');
  if (colon < 1 || colon > 2 || s.size() != colon + 3) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i != colon && (s[i] < '0' || s[i] > '9')) return false;
  }
  return std::stoi(std::string(s.substr(0, colon))) <= 23 &&
         std::stoi(std::string(s.substr(colon + 1))) <= 59;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view locale = kLocaleCodes[data[0] % 3];
  const ImportStrings& names = StringsFor(kLocaleCodes[data[1] % 3]);
  auto texts = Split(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2), '\f');
  if (texts.size() > 3) texts.resize(3);
  std::vector<std::string> sheets;
  std::size_t rows[3] = {0, 0, 0};
  for (std::size_t i = 0; i < texts.size(); ++i) sheets.push_back(SheetXml(texts[i], rows[i]));

  // A fixed present, so that which appointments lie in the past does not move.
  const TimePoint now = std::chrono::system_clock::from_time_t(1'800'000'000);
  auto preview = ParseImportFile(Workbook(names, sheets), locale, now);
  if (!preview) std::abort();  // a sound workbook is always read
  const ImportStrings& s = StringsFor(locale);

  std::size_t issues[3] = {0, 0, 0};
  for (const auto& issue : *preview->issues) {
    if (issue.message.empty() || issue.row_number < 2) std::abort();
    if (issue.sheet == s.patients_sheet) ++issues[0];
    else if (issue.sheet == s.consultations_sheet) ++issues[1];
    else if (issue.sheet == s.appointments_sheet) ++issues[2];
    else std::abort();
  }
  if (preview->patients->size() + preview->known_patients->size() + issues[0] != rows[0] ||
      preview->consultations->size() + issues[1] != rows[1] ||
      preview->appointments->size() + issues[2] != rows[2]) {
    std::abort();
  }

  std::set<std::string> ids;
  for (const auto& k : *preview->known_patients) {
    if (k.import_id.empty() || !ids.insert(k.import_id).second) std::abort();
  }
  for (const auto& p : *preview->patients) {
    if (p.import_id.empty() || p.first_name.empty() || !ids.insert(p.import_id).second) std::abort();
    if (!p.date_of_birth.empty() && !IsIsoDate(p.date_of_birth)) std::abort();
    if (!p.sex.empty() && p.sex != "M" && p.sex != "F") std::abort();
    bool insurance_known = p.insurance_type.empty();
    for (const auto& v : kInsuranceTypeValues) insurance_known |= p.insurance_type == v;
    if (!insurance_known) std::abort();
  }
  for (const auto& c : *preview->consultations) {
    if (!ids.contains(c.patient_import_id)) std::abort();
    if (!IsIsoDate(c.consultation_date) || !IsClockTime(c.consultation_time)) std::abort();
    if (!c.follow_up_date.empty() && !IsIsoDate(c.follow_up_date)) std::abort();
  }
  for (const auto& a : *preview->appointments) {
    if (!ids.contains(a.patient_import_id)) std::abort();
    if (!IsIsoDate(a.scheduled_date) || !IsClockTime(a.scheduled_time)) std::abort();
    bool visit_known = a.visit_type.empty();
    for (const auto& v : kVisitTypeValues) visit_known |= a.visit_type == v;
    if (!visit_known) std::abort();
  }
  // What the page is handed back.
  (void)jsonrec::ToJson(*preview).dump(-1, ' ', false, Json::error_handler_t::replace);
  return 0;
}
