// The three workbook functions of the import: the template, the parse and the failures
// workbook.

#include <utf8proc.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "core/helpers/quote.h"
#include "core/helpers/validate_uuid.h"
#include "core/text/utf8.h"
#include "core/xlsx/writer.h"
#include "routes/imports/services.h"
#include "routes/imports/strings.h"

namespace norvessa::routes::imports {
namespace {

using xlsx::CellValue;

constexpr int kValidationLastRow = 999;  // rows 2 to 1000
constexpr double kHeaderWidth = 22;
constexpr double kInstructionsWidth = 100;
// Where a failures workbook of the patients sheet keeps the reason and the UUID of a
// patient already created: after the 13 columns and the row number.
constexpr int kPatientReasonColumn = 14;
// Counted from 0: the header fills 0 to 12, the row number is 13, the reason 14 and the UUID 15.
// BuildFailedImportsWorkbook appends its extra titles and cells in that order, and Parser::Patient
// reads them back here, so the two must change together.
constexpr int kPatientUuidColumn = 15;

// ---- text ----

// The code point that ends at `end` (exclusive) in UTF-8 text, and its first byte.
std::int32_t LastCodePoint(std::string_view s, std::size_t end, std::size_t& start) {
  start = end - 1;
  // Continuation bytes have the form 10xxxxxx; stepping back over them finds the lead byte. The
  // slice stops at four bytes, the longest UTF-8 sequence. A no-break space, C2 A0, takes one
  // step.
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) {
    --start;
  }
  text::CodePoints cps = text::DecodeUtf8(s.substr(start, end - start));
  return cps.size() == 1 ? cps[0] : -1;
}

// White space (Unicode's) removed from both ends.
std::string_view TrimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto c = static_cast<unsigned char>(s[begin]);
    if (c < 0x80) {
      if (!text::IsUnicodeSpace(c)) break;
      ++begin;
      continue;
    }
    // The lead byte gives the length, so the ideographic space E3 80 80 is taken as three bytes;
    // substr cuts the slice at the end of the text.
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    text::CodePoints cps = text::DecodeUtf8(s.substr(begin, len));
    if (cps.size() != 1 || !text::IsUnicodeSpace(cps[0])) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const auto c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) {
      if (!text::IsUnicodeSpace(c)) break;
      --end;
      continue;
    }
    std::size_t start = 0;
    const std::int32_t cp = LastCodePoint(s, end, start);
    if (cp < 0 || start < begin || !text::IsUnicodeSpace(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Works one code point to one, so a mapping that expands a character into several is not possible
// here; Fold covers that for comparisons.
std::string MapCodePoints(std::string_view s, std::int32_t (*fn)(std::int32_t)) {
  text::CodePoints cps = text::DecodeUtf8(s);
  for (auto& cp : cps) cp = fn(cp);
  return text::EncodeUtf8(cps);
}

std::string Upper(std::string_view s) {
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return MapCodePoints(s, utf8proc_toupper);
}

std::string Lower(std::string_view s) { return MapCodePoints(s, utf8proc_tolower); }

// Unicode case folding, for comparisons that ignore case.
std::string Fold(std::string_view s) {
  utf8proc_uint8_t* out = nullptr;
  // utf8proc allocates the output, which has to be released with free on both paths; `n` is its
  // length in bytes, or negative on an error. Folding can lengthen the text: "ß" becomes "ss".
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                   static_cast<utf8proc_ssize_t>(s.size()), &out,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_CASEFOLD));
  if (n < 0) {
    std::free(out);
    return Lower(s);
  }
  std::string folded(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return folded;
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

std::string WithId(const std::string& message, std::string_view id) {
  std::string out = message;
  const std::size_t at = out.find("%q");
  // Replaced once and not rescanned, so a %q inside the ID itself is left alone.
  if (at != std::string::npos) out.replace(at, 2, helpers::Quote(id));
  return out;
}

// ---- rules ----

bool Digits(std::string_view s) {
  // The empty check matters because all_of is true for no characters. Only ASCII digits count,
  // which Number relies on.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// No overflow check: callers have tested the text with Digits and pass at most four characters.
int Number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

bool IsDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  if (!Digits(s.substr(0, 4)) || !Digits(s.substr(5, 2)) || !Digits(s.substr(8, 2))) return false;
  const int y = Number(s.substr(0, 4));
  const int m = Number(s.substr(5, 2));
  const int d = Number(s.substr(8, 2));
  if (m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month was checked above, which keeps the index in the table. 2024-02-29 passes with 28 + 1
  // days; 1900 is divisible by 100 but not by 400, so 1900-02-29 fails.
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool IsTime(std::string_view s) {
  const std::size_t colon = s.find(':');
  // One or two characters may stand before the colon, so "9:05" passes; "9:5", "24:00" and
  // "9:05:30" fail below.
  if (colon == std::string_view::npos || colon < 1 || colon > 2) return false;
  std::string_view h = s.substr(0, colon);
  std::string_view m = s.substr(colon + 1);
  return Digits(h) && Number(h) <= 23 && m.size() == 2 && Digits(m) && Number(m) <= 59;
}

// Whether the minute at `date` `time` (both already checked), in local time, lies before
// `now`.
bool IsPast(std::string_view date, std::string_view time, TimePoint now) {
  std::tm tm{};
  tm.tm_year = Number(date.substr(0, 4)) - 1900;
  tm.tm_mon = Number(date.substr(5, 2)) - 1;
  tm.tm_mday = Number(date.substr(8, 2));
  const std::size_t colon = time.find(':');
  tm.tm_hour = Number(time.substr(0, colon));
  tm.tm_min = Number(time.substr(colon + 1));
  // -1 lets mktime find out whether daylight saving applies on that day; 0 would read the time as
  // standard time.
  tm.tm_isdst = -1;
  const std::time_t at = std::mktime(&tm);
  // Compared in whole seconds: a year before 1678 or after 2261 is beyond the clock's
  // nanoseconds, and converting it would overflow into another time.
  const auto now_s = std::chrono::floor<std::chrono::seconds>(now);
  const std::time_t n = std::chrono::system_clock::to_time_t(now_s);
  // The second test restores the fraction dropped by floor: with 10:30:00.5 now, an appointment at
  // 10:30 equals the floored second but is already past. At exactly 10:30:00 it is not.
  return at < n || (at == n && now > now_s);
}

// A label of any locale (English, then French, then Arabic), ignoring case, gives the stored
// value at its position; otherwise the text in lower case.
class LabelMap {
 public:
  LabelMap(const std::vector<std::string> ImportStrings::*labels,
           const std::vector<std::string>& values)
      : values_(values) {
    // The pointer to member picks the same list from each locale. Each label keeps its own index,
    // so a list must not be longer than `values`.
    for (std::string_view code : kLocaleCodes) {
      const auto& list = StringsFor(code).*labels;
      for (std::size_t i = 0; i < list.size(); ++i) folded_.emplace_back(Fold(list[i]), i);
    }
  }

  std::string ToValue(std::string_view text) const {
    if (text.empty()) return "";
    const std::string f = Fold(text);
    // First match wins. "SUIVI" folds to "suivi", found at index 1 of the French list, and gives
    // "follow_up".
    for (const auto& [label, index] : folded_) {
      if (label == f) return values_[index];
    }
    // A stored value typed directly, such as "FOLLOW_UP", comes out as "follow_up" and passes
    // OneOf; unknown text fails there.
    return Lower(text);
  }

 private:
  std::vector<std::pair<std::string, std::size_t>> folded_;
  std::vector<std::string> values_;
};

const LabelMap& InsuranceLabels() {
  static const LabelMap map(&ImportStrings::insurance_type_labels, kInsuranceTypeValues);
  return map;
}

const LabelMap& VisitTypeLabels() {
  static const LabelMap map(&ImportStrings::visit_type_labels, kVisitTypeValues);
  return map;
}

bool OneOf(std::string_view v, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// ---- parsing ----

// A data row with its cells trimmed, as far as the rules read them.
struct RowCells {
  int number = 0;
  int width = 0;
  std::vector<std::string> cells;  // the first `needed` columns
  std::string_view operator[](std::size_t i) const {
    // A missing column reads as empty, so the rules need no range checks. The view points into
    // `cells` and is void once Trimmed refills it; the parser copies what it keeps.
    return i < cells.size() ? std::string_view(cells[i]) : std::string_view();
  }
};

bool Trimmed(const xlsx::Row& row, std::size_t needed, RowCells& out) {
  bool any = false;
  // Looks at all cells of the row, those past `needed` included: a row with text only in column Z
  // still counts as a data row.
  for (const auto& cell : row.cells) {
    if (!TrimSpace(cell.text).empty()) {
      any = true;
      break;
    }
  }
  if (!any) return false;
  out.number = row.number;
  out.width = row.Width();
  // ParseImportFile reuses one RowCells, so cells of the previous row have to be cleared.
  out.cells.assign(needed, std::string());
  for (const auto& cell : row.cells) {
    // Leaving the loop here relies on the cells coming in ascending column order.
    if (static_cast<std::size_t>(cell.column) >= needed) break;
    out.cells[static_cast<std::size_t>(cell.column)] = std::string(TrimSpace(cell.text));
  }
  return true;
}

class Parser {
 public:
  Parser(const ImportStrings& s, TimePoint now) : s_(s), now_(now) {}

  // Runs before the two methods below, since `accepted_` decides which of their rows find a
  // patient. The first failing rule wins, so a row gives at most one issue.
  void Patient(const RowCells& r, ImportPreview& p) {
    const auto& id = r[0];
    // A patient row from a failures workbook that was already created. All conditions must hold; a
    // row with a malformed UUID, or a repeat of an accepted ID, falls through to the rules below.
    if (!id.empty() && IsAlreadyImported(r[kPatientReasonColumn]) &&
        helpers::ValidateUUID(r[kPatientUuidColumn]) && !accepted_.contains(std::string(id))) {
      // Accepting the ID lets the consultations and appointments of this patient pass, though the
      // patient is not listed again in `patients`.
      accepted_.emplace(id);
      p.known_patients->push_back({std::string(id), std::string(r[kPatientUuidColumn])});
      return;
    }
    const std::string sex = Upper(r[4]);
    const std::string insurance = InsuranceLabels().ToValue(r[9]);
    std::string fault;
    if (id.empty()) {
      fault = s_.import_id_required;
    } else if (r[1].empty()) {
      fault = s_.first_name_required;
    } else if (!r[3].empty() && !IsDate(r[3])) {
      fault = s_.dob_format;
    } else if (!sex.empty() && !OneOf(sex, kSexValues)) {
      fault = s_.sex_format;
    } else if (!insurance.empty() && !OneOf(insurance, kInsuranceTypeValues)) {
      fault = s_.insurance_type_one_of + Join(s_.insurance_type_labels, ", ");
    } else if (accepted_.contains(std::string(id))) {
      // Checked last and only against accepted rows: if row 2 uses P1 with a bad date and row 3
      // uses P1 correctly, row 3 is taken.
      fault = WithId(s_.duplicate_import_id, id);
    }
    if (!fault.empty()) return Issue(p, s_.patients_sheet, s_.patients_header, r, fault);
    accepted_.emplace(id);
    p.patients->push_back({std::string(id), r.number, std::string(r[1]), std::string(r[2]),
                           std::string(r[3]), sex, std::string(r[5]), std::string(r[6]),
                           std::string(r[7]), std::string(r[8]), insurance, std::string(r[10]),
                           std::string(r[11]), std::string(r[12])});
  }

  void Consultation(const RowCells& r, ImportPreview& p) {
    const auto& id = r[0];
    std::string fault;
    if (id.empty()) {
      fault = s_.import_id_required;
    } else if (!accepted_.contains(std::string(id))) {
      // Also reached when the patient's own row was refused and no other row claimed the ID, so
      // one fault there brings an issue for each linked row.
      fault = WithId(s_.unknown_import_id, id);
    } else if (r[1].empty()) {
      fault = s_.consult_date_required;
    } else if (!IsDate(r[1])) {
      fault = s_.consult_date_format;
    } else if (r[2].empty()) {
      fault = s_.consult_time_required;
    } else if (!IsTime(r[2])) {
      fault = s_.consult_time_format;
    } else if (!r[7].empty() && !IsDate(r[7])) {
      fault = s_.follow_up_format;
    }
    if (!fault.empty()) {
      return Issue(p, s_.consultations_sheet, s_.consultations_header, r, fault);
    }
    p.consultations->push_back({std::string(id), r.number, std::string(r[1]), std::string(r[2]),
                                std::string(r[3]), std::string(r[4]), std::string(r[5]),
                                std::string(r[6]), std::string(r[7]), std::string(r[8]),
                                std::string(r[9]), std::string(r[10]), std::string(r[11])});
  }

  // IsPast slices the date and time without checking them, so its branch has to stay after IsDate
  // and IsTime. The visit type is assigned in the last branch, which an accepted row always
  // reaches.
  void Appointment(const RowCells& r, ImportPreview& p) {
    const auto& id = r[0];
    std::string fault;
    std::string visit_type;
    if (id.empty()) {
      fault = s_.import_id_required;
    } else if (!accepted_.contains(std::string(id))) {
      fault = WithId(s_.unknown_import_id, id);
    } else if (r[1].empty()) {
      fault = s_.sched_date_required;
    } else if (!IsDate(r[1])) {
      fault = s_.sched_date_format;
    } else if (r[2].empty()) {
      fault = s_.sched_time_required;
    } else if (!IsTime(r[2])) {
      fault = s_.sched_time_format;
    } else if (IsPast(r[1], r[2], now_)) {
      fault = s_.past_appointment;
    } else if (visit_type = VisitTypeLabels().ToValue(r[3]);
               !visit_type.empty() && !OneOf(visit_type, kVisitTypeValues)) {
      fault = s_.visit_type_one_of + Join(s_.visit_type_labels, ", ");
    }
    if (!fault.empty()) return Issue(p, s_.appointments_sheet, s_.appointments_header, r, fault);
    p.appointments->push_back({std::string(id), r.number, std::string(r[1]), std::string(r[2]),
                               visit_type, std::string(r[4])});
  }

 private:
  static bool IsAlreadyImported(std::string_view reason) {
    if (reason.empty()) return false;
    // All locales are tried, so a workbook exported in French can be resumed under the Arabic
    // locale. The match is exact, case included.
    for (std::string_view code : kLocaleCodes) {
      if (reason == StringsFor(code).already_imported_reason) return true;
    }
    return false;
  }

  static void Issue(ImportPreview& p, const std::string& sheet,
                    const std::vector<std::string>& header, const RowCells& r,
                    std::string message) {
    ImportRowIssue issue{sheet, r.number, "error", std::move(message), {}};
    // Limited by both lengths: a patient row exported with 16 columns gives the 13 titles of the
    // header, one that ends at column E gives 5.
    const std::size_t reach = std::min(header.size(), static_cast<std::size_t>(r.width));
    for (std::size_t i = 0; i < reach; ++i) issue.values[header[i]] = std::string(r[i]);
    p.issues->push_back(std::move(issue));
  }

  const ImportStrings& s_;
  TimePoint now_;
  // Import IDs accepted so far, compared exactly: "P1" and "p1" are two patients.
  std::unordered_set<std::string> accepted_;
};

// The first of the sheet's names in en, fr and ar that the workbook has.
std::optional<std::string> FindSheetName(const xlsx::Workbook& wb,
                                         const std::string ImportStrings::*sheet) {
  const auto& names = wb.SheetNames();
  for (std::string_view code : kLocaleCodes) {
    const std::string& candidate = StringsFor(code).*sheet;
    if (std::find(names.begin(), names.end(), candidate) != names.end()) return candidate;
  }
  return std::nullopt;
}

// ---- writing ----

std::vector<CellValue> BoldRow(const std::vector<std::string>& titles) {
  std::vector<CellValue> row;
  for (const auto& t : titles) row.push_back(CellValue::Text(t, true));
  return row;
}

xlsx::SheetSpec HeaderSheet(const std::string& name, const std::vector<std::string>& header) {
  xlsx::SheetSpec sheet{name, {BoldRow(header)}, {}, {}};
  for (std::size_t i = 0; i < header.size(); ++i) {
    sheet.widths.push_back({static_cast<int>(i), kHeaderWidth});
  }
  return sheet;
}

xlsx::ListValidation DropDown(int column, std::vector<std::string> choices) {
  // Rows count from 0 here, so 1 is the row under the header.
  return {column, 1, kValidationLastRow, std::move(choices)};
}

}  // namespace

Result<std::string> GenerateTemplate(std::string_view locale) {
  const ImportStrings& s = StringsFor(locale);
  xlsx::WorkbookSpec spec;
  xlsx::SheetSpec patients = HeaderSheet(s.patients_sheet, s.patients_header);
  // Columns of patients_header: 4 sex, 8 blood type, 9 insurance. The insurance list shows the
  // locale's labels, which LabelMap turns back into stored values when the file is parsed.
  patients.validations = {DropDown(4, kSexValues), DropDown(8, kBloodTypes),
                          DropDown(9, s.insurance_type_labels)};
  xlsx::SheetSpec appointments = HeaderSheet(s.appointments_sheet, s.appointments_header);
  appointments.validations = {DropDown(3, s.visit_type_labels)};
  xlsx::SheetSpec instructions{s.instructions_sheet, {}, {{0, kInstructionsWidth}}, {}};
  for (const auto& line : s.instructions_lines) {
    instructions.rows.push_back({line.empty() ? CellValue{} : CellValue::Text(line)});
  }
  spec.sheets = {std::move(patients), HeaderSheet(s.consultations_sheet, s.consultations_header),
                 std::move(appointments), std::move(instructions)};
  spec.active_sheet = 0;
  return xlsx::WriteWorkbook(spec);
}

Result<ImportPreview> ParseImportFile(std::string_view bytes, std::string_view locale,
                                      TimePoint now, xlsx::ReadLimits limits) {
  const ImportStrings& s = StringsFor(locale);
  std::string error;
  auto wb = xlsx::Workbook::Open(bytes, error, limits);
  if (!wb) return Failf("not a valid .xlsx file: {}", error);

  // Parser dereferences the lists, so they have to exist before the first row.
  ImportPreview preview = ImportPreview::Empty();
  Parser parser(s, now);
  struct Pass {
    const std::string ImportStrings::*sheet;
    std::size_t columns;
    void (Parser::*read)(const RowCells&, ImportPreview&);
  };
  // Patients come first because the other two passes check against the IDs accepted there. That
  // pass reads 16 columns rather than 13, or the reason and the UUID at 14 and 15 would appear
  // empty.
  const Pass passes[] = {
      {&ImportStrings::patients_sheet, kPatientUuidColumn + 1, &Parser::Patient},
      {&ImportStrings::consultations_sheet, s.consultations_header.size(), &Parser::Consultation},
      {&ImportStrings::appointments_sheet, s.appointments_header.size(), &Parser::Appointment}};
  std::vector<xlsx::Row> rows;
  RowCells cells;
  for (const Pass& pass : passes) {
    auto name = FindSheetName(*wb, pass.sheet);
    // An absent sheet is no error; without a patients sheet, each consultation or appointment row
    // with an ID is reported as unknown.
    if (!name) continue;
    // A sheet that cannot be read ends the whole parse; rows gathered from earlier sheets are
    // dropped.
    if (!wb->ReadSheet(*name, rows, error)) return Failf("not a valid .xlsx file: {}", error);
    for (const auto& row : rows) {
      if (row.number <= 1) continue;  // the header
      if (!Trimmed(row, pass.columns, cells)) continue;
      (parser.*pass.read)(cells, preview);
    }
  }
  return preview;
}

Result<std::string> BuildFailedImportsWorkbook(const ExportFailedImportsRequest& request) {
  const ImportStrings& s = StringsFor(request.locale);
  xlsx::WorkbookSpec spec;
  if (request.rows.empty()) {
    spec.sheets.push_back({s.failures_sheet, {{CellValue::Text(s.nothing_failed_message)}}, {}, {}});
    return xlsx::WriteWorkbook(spec);
  }
  // Groups in the order each sheet name first occurs; rows in the order received.
  std::vector<std::pair<std::string, std::vector<const FailedImportRow*>>> groups;
  for (const auto& row : request.rows) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& g) { return g.first == row.sheet; });
    if (it == groups.end()) {
      groups.emplace_back(row.sheet, std::vector<const FailedImportRow*>{});
      // emplace_back may move the elements, which invalidates `it`.
      it = std::prev(groups.end());
    }
    it->second.push_back(&row);
  }
  for (const auto& [sheet, rows] : groups) {
    std::vector<std::string> header;
    // The request's own locale is tried before SheetHeaders: there "Patients" holds the French
    // titles, which would not match the keys of English rows and would leave their cells empty.
    if (sheet == s.patients_sheet) {
      header = s.patients_header;
    } else if (sheet == s.consultations_sheet) {
      header = s.consultations_header;
    } else if (sheet == s.appointments_sheet) {
      header = s.appointments_header;
    } else if (auto it = SheetHeaders().find(sheet); it != SheetHeaders().end()) {
      header = it->second;
    } else {
      // For an unknown sheet name the titles are the union of the rows' keys, sorted and without
      // repeats.
      std::set<std::string> keys;
      for (const auto* row : rows) {
        for (const auto& [key, value] : row->values) keys.insert(key);
      }
      header.assign(keys.begin(), keys.end());
    }
    // One created row adds the UUID title to the whole sheet; other rows simply end one cell
    // earlier.
    const bool any_created = std::any_of(rows.begin(), rows.end(), [](const auto* row) {
      return row->status.value_or("") == kStatusCreated;
    });
    std::vector<std::string> titles = header;
    titles.push_back(s.row_number_column);
    titles.push_back(s.reason_column);
    if (any_created) titles.push_back(s.patient_uuid_column);
    xlsx::SheetSpec out{sheet, {BoldRow(titles)}, {}, {}};
    for (const auto* row : rows) {
      std::vector<CellValue> cells;
      for (const auto& h : header) {
        auto it = row->values.find(h);
        // An absent value still takes a cell, or the columns after it would shift left.
        cells.push_back(CellValue::Text(it == row->values.end() ? "" : it->second));
      }
      cells.push_back(CellValue::Number(static_cast<double>(row->row_number)));
      const std::string status = row->status.value_or(std::string(kStatusFailed));
      if (status == kStatusNotImported) {
        cells.push_back(CellValue::Text(s.not_imported_reason));
      } else if (status == kStatusCreated) {
        // This text and the UUID after it are what Parser::Patient looks for when the workbook is
        // imported again.
        cells.push_back(CellValue::Text(s.already_imported_reason));
        cells.push_back(CellValue::Text(row->patient_uuid.value_or("")));
      } else {
        cells.push_back(CellValue::Text(row->reason));
      }
      out.rows.push_back(std::move(cells));
    }
    spec.sheets.push_back(std::move(out));
  }
  return xlsx::WriteWorkbook(spec);
}

}  // namespace norvessa::routes::imports
