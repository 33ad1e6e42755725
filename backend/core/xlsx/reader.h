#pragma once

// Reading XLSX workbooks: the sheets' names and their rows as text, the way the
// spreadsheet displays the cells. A workbook is outside input, so every part is inflated
// under a limit counted while inflating, and a sheet has a bounded number of rows.
//
// The reader uses only the standard library, libzip and pugixml (no DTD is processed:
// pugixml expands no entities but the five predefined ones and character references), so
// clang's libFuzzer builds it on its own (tests/fuzz/).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvessa::xlsx {

struct ReadLimits {
  std::uint64_t max_part_bytes = std::uint64_t{64} << 20;    // one part, inflated
  std::uint64_t max_total_bytes = std::uint64_t{256} << 20;  // every part read, inflated
  std::size_t max_rows = 100000;                             // <row> elements of one sheet
};

// A filled cell: `column` 0 is A. Cells whose text is empty are not kept.
struct Cell {
  int column = 0;
  std::string text;
};

struct Row {
  int number = 0;           // as the spreadsheet shows it (the first row is 1)
  std::vector<Cell> cells;  // ascending columns; nothing past the last filled one

  // The text at `column`, empty when that cell is not filled.
  std::string_view At(int column) const;
  // One past the last filled column (0 for a row with no cells).
  int Width() const { return cells.empty() ? 0 : cells.back().column + 1; }
};

class Workbook {
 public:
  // Opens `bytes`, which must outlive the workbook, and reads its sheet list, styles and
  // shared strings. Null with `error` set when the bytes are not a readable workbook.
  static std::unique_ptr<Workbook> Open(std::string_view bytes, std::string& error,
                                        ReadLimits limits = {});
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // The sheets' names in the workbook's order.
  const std::vector<std::string>& SheetNames() const;

  // Every row of the sheet named `name` (exact) that has a filled cell, in the sheet's
  // order. False with `error` set, and `rows` emptied, when the sheet cannot be read.
  bool ReadSheet(std::string_view name, std::vector<Row>& rows, std::string& error);

  // The bytes inflated so far, over every part read.
  std::uint64_t InflatedBytes() const;

  struct Impl;

 private:
  explicit Workbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvessa::xlsx
