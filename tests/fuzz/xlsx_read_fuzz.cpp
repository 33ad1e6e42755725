// libFuzzer target for the workbook reader. An input is the bytes of a would-be XLSX file.
// Any input must be refused or read without a crash, a leak or an out-of-bounds read; the
// rows read must be in the shapes the reader promises, and no more bytes may be inflated
// than the limits allow.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/xlsx/reader.h"

using norvessa::xlsx::ReadLimits;
using norvessa::xlsx::Row;
using norvessa::xlsx::Workbook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadLimits limits;
  limits.max_part_bytes = std::uint64_t{4} << 20;
  limits.max_total_bytes = std::uint64_t{8} << 20;
  limits.max_rows = 10000;
  std::string error;
  auto wb = Workbook::Open(std::string_view(reinterpret_cast<const char*>(data), size), error, limits);
  if (!wb) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::vector<Row> rows;
  for (const std::string& name : wb->SheetNames()) {
    error.clear();
    if (!wb->ReadSheet(name, rows, error)) {
      if (error.empty() || !rows.empty()) std::abort();
      continue;
    }
    if (rows.size() > limits.max_rows) std::abort();
    for (const Row& row : rows) {
      if (row.number < 1 || row.cells.empty()) std::abort();
      for (std::size_t i = 0; i < row.cells.size(); ++i) {
        if (row.cells[i].text.empty()) std::abort();
        if (i > 0 && row.cells[i - 1].column >= row.cells[i].column) std::abort();
        if (row.At(row.cells[i].column) != row.cells[i].text) std::abort();
      }
    }
  }
  if (wb->InflatedBytes() > limits.max_total_bytes + 1) std::abort();
  return 0;
}
