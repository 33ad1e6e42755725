/*
 * Turns a WorkbookSpec into the bytes of an XLSX file through libxlsxwriter, which writes to disk.
 * WriteWorkbook makes a private temporary folder, starts a workbook in it, has WriteSheet fill one
 * sheet after another, closes the workbook and reads the file back. The first error ends the build
 * at once, and two guards then clean up: the workbook is closed first, the folder removed after
 * it.
 */
#include "core/xlsx/writer.h"

#include <xlsxwriter.h>

#include <filesystem>
#include <system_error>

#include "core/base/files.h"

namespace norvessa::xlsx {
namespace {

namespace fs = std::filesystem;

// Owns the folder and removes it with its contents at the end of the scope. It cannot be copied,
// as two owners would both remove the folder.
class TempDirGuard {
 public:
  explicit TempDirGuard(fs::path dir) : dir_(std::move(dir)) {}
  ~TempDirGuard() {
    // With an error code remove_all reports a failure there instead of throwing filesystem_error,
    // which would end the program if it left a destructor. The failure is ignored.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  TempDirGuard(const TempDirGuard&) = delete;
  TempDirGuard& operator=(const TempDirGuard&) = delete;
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Closes the workbook on every path; Close() reports the outcome of the one close.
class WorkbookGuard {
 public:
  explicit WorkbookGuard(lxw_workbook* wb) : wb_(wb) {}
  ~WorkbookGuard() {
    if (wb_ != nullptr) workbook_close(wb_);
  }
  WorkbookGuard(const WorkbookGuard&) = delete;
  WorkbookGuard& operator=(const WorkbookGuard&) = delete;
  lxw_workbook* get() const { return wb_; }
  lxw_error Close() {
    lxw_error err = workbook_close(wb_);
    // workbook_close frees the workbook even when it returns an error, so the pointer is cleared
    // either way; otherwise the destructor would close it a second time.
    wb_ = nullptr;
    return err;
  }

 private:
  lxw_workbook* wb_;
};

std::unexpected<Error> LibraryFailure(std::string_view what, lxw_error err) {
  return Fail(MakeError(fmt::format("{}: {}", what, lxw_strerror(err))));
}

// Fills one sheet: cells, then column widths, then drop-down lists. An error leaves the sheet half
// built, so the caller has to give up the whole workbook.
Status WriteSheet(lxw_workbook* wb, const SheetSpec& spec, lxw_format* bold) {
  // The library would name it "SheetN" itself.
  if (spec.name.empty()) return Failf("a sheet needs a name");
  // Checked before adding, because workbook_add_worksheet only returns null and gives no reason.
  // This also refuses a name already used in the workbook.
  if (lxw_error err = workbook_validate_sheet_name(wb, spec.name.c_str()); err != LXW_NO_ERROR) {
    return LibraryFailure(fmt::format("sheet name {:?}", spec.name), err);
  }
  lxw_worksheet* ws = workbook_add_worksheet(wb, spec.name.c_str());
  if (ws == nullptr) return Failf("cannot add the sheet {:?}", spec.name);
  // Indexes are 0-based here and in the library: rows[0][0] is A1 and rows[1][2] is C2.
  for (std::size_t r = 0; r < spec.rows.size(); ++r) {
    for (std::size_t c = 0; c < spec.rows[r].size(); ++c) {
      const CellValue& cell = spec.rows[r][c];
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      lxw_format* format = cell.bold ? bold : nullptr;
      lxw_error err = LXW_NO_ERROR;
      switch (cell.kind) {
        case CellValue::Kind::kEmpty:
          // An empty cell is written only to carry the bold format; without one it takes no place
          // in the sheet.
          if (format != nullptr) err = worksheet_write_blank(ws, row, col, format);
          break;
        case CellValue::Kind::kText:
          // Plain string cells: the library never reads a formula into them.
          err = worksheet_write_string(ws, row, col, cell.text.c_str(), format);
          break;
        case CellValue::Kind::kNumber:
          err = worksheet_write_number(ws, row, col, cell.number, format);
          break;
      }
      if (err != LXW_NO_ERROR) return LibraryFailure(fmt::format("sheet {:?}", spec.name), err);
    }
  }
  for (const ColumnWidth& w : spec.widths) {
    const auto col = static_cast<lxw_col_t>(w.column);
    if (lxw_error err = worksheet_set_column(ws, col, col, w.width, nullptr); err != LXW_NO_ERROR) {
      return LibraryFailure(fmt::format("sheet {:?}", spec.name), err);
    }
  }
  for (const ListValidation& v : spec.validations) {
    std::vector<const char*> list;
    for (const auto& choice : v.choices) list.push_back(choice.c_str());
    // The library finds the end of value_list by a null pointer. The entries point into v.choices,
    // which outlives the call.
    list.push_back(nullptr);
    lxw_data_validation dv{};
    dv.validate = LXW_VALIDATION_TYPE_LIST;
    dv.value_list = const_cast<char**>(list.data());
    dv.ignore_blank = LXW_VALIDATION_ON;
    // Zeroed fields stand for the library's defaults, which show both the prompt and the alert, so
    // both must be switched off explicitly.
    dv.show_input = LXW_VALIDATION_OFF;
    dv.show_error = LXW_VALIDATION_OFF;
    const auto col = static_cast<lxw_col_t>(v.column);
    lxw_error err = worksheet_data_validation_range(ws, static_cast<lxw_row_t>(v.first_row), col,
                                                    static_cast<lxw_row_t>(v.last_row), col, &dv);
    if (err != LXW_NO_ERROR) return LibraryFailure(fmt::format("sheet {:?}", spec.name), err);
  }
  return Ok();
}

}  // namespace

Result<std::string> WriteWorkbook(const WorkbookSpec& spec) {
  if (spec.sheets.empty()) return Failf("a workbook needs a sheet");
  NV_ASSIGN_OR_RETURN(fs::path dir, MakePrivateTempDir("norvessa-xlsx"));
  // Declared before the workbook guard and so destroyed after it: on an early return the workbook
  // is still closed while its folder exists.
  TempDirGuard guard(dir);
  const fs::path file = dir / "workbook.xlsx";
  // A named string, as the options take a plain pointer; it outlives the workbook guard below.
  std::string tmpdir = dir.string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  // Else the library writes its temporary files into the system's folder.
  options.tmpdir = tmpdir.data();
  WorkbookGuard wb(workbook_new_opt(file.c_str(), &options));
  if (wb.get() == nullptr) return Failf("cannot start a workbook");
  lxw_format* bold = workbook_add_format(wb.get());
  if (bold == nullptr) return Failf("cannot add a format");
  format_set_bold(bold);
  for (const SheetSpec& sheet : spec.sheets) NV_RETURN_IF_ERROR(WriteSheet(wb.get(), sheet, bold));
  // Sheet 0 is active without a call. An index outside the list is ignored: with two sheets, 1
  // activates the second, while 2 and -1 change nothing.
  if (spec.active_sheet > 0 && static_cast<std::size_t>(spec.active_sheet) < spec.sheets.size()) {
    lxw_worksheet* ws =
        workbook_get_worksheet_by_name(wb.get(), spec.sheets[spec.active_sheet].name.c_str());
    if (ws != nullptr) worksheet_activate(ws);
  }
  // The file is put together only on closing, so this must come before reading it. The guard's
  // destructor would drop the error.
  if (lxw_error err = wb.Close(); err != LXW_NO_ERROR) {
    return LibraryFailure("cannot write the workbook", err);
  }
  return ReadFile(file);
}

}  // namespace norvessa::xlsx
