#pragma once

// Writing XLSX workbooks through libxlsxwriter. A workbook is described as data and
// serialised in one call. Cells are text or numbers only: nothing written here ever
// becomes a formula, whatever the text ("=1+1" stays text).

#include <string>
#include <vector>

#include "core/base/error.h"

namespace norvessa::xlsx {

struct CellValue {
  enum class Kind { kEmpty, kText, kNumber };
  Kind kind = Kind::kEmpty;
  std::string text = {};
  double number = 0;
  bool bold = false;

  static CellValue Text(std::string text, bool bold = false) {
    return {Kind::kText, std::move(text), 0, bold};
  }
  static CellValue Number(double number) { return {Kind::kNumber, {}, number, false}; }
};

// A drop-down list over rows first_row..last_row (0-based) of one column; a blank cell is
// allowed, and neither an error alert nor an input prompt is shown.
struct ListValidation {
  int column = 0;
  int first_row = 0;
  int last_row = 0;
  std::vector<std::string> choices = {};
};

struct ColumnWidth {
  int column = 0;
  double width = 0;
};

struct SheetSpec {
  std::string name = {};
  std::vector<std::vector<CellValue>> rows = {};  // from row 1, column A
  std::vector<ColumnWidth> widths = {};
  std::vector<ListValidation> validations = {};
};

struct WorkbookSpec {
  std::vector<SheetSpec> sheets = {};  // at least one
  int active_sheet = 0;
};

// The workbook's bytes. libxlsxwriter writes only to files: the workbook and the
// library's own temporary files go to a private temporary folder, removed before this
// returns. A failure of the library ends the build with the library's text.
Result<std::string> WriteWorkbook(const WorkbookSpec& spec);

}  // namespace norvessa::xlsx
