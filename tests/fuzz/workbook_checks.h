#pragma once

// What every reading of a workbook must give, whatever its bytes: a refusal with its
// reason, or sheets whose rows come in the promised shape (numbered from 1, filled cells
// only, columns ascending), and no more inflated than the limits allow.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/xlsx/reader.h"

namespace norvessa::fuzz {

inline xlsx::ReadLimits SmallLimits() {
  xlsx::ReadLimits limits;
  limits.max_part_bytes = std::uint64_t{4} << 20;
  limits.max_total_bytes = std::uint64_t{8} << 20;
  limits.max_rows = 10000;
  return limits;
}

inline void CheckWorkbook(std::string_view bytes) {
  const xlsx::ReadLimits limits = SmallLimits();
  std::string error;
  auto wb = xlsx::Workbook::Open(bytes, error, limits);
  if (!wb) {
    if (error.empty()) std::abort();
    return;
  }
  std::vector<xlsx::Row> rows;
  for (const std::string& name : wb->SheetNames()) {
    error.clear();
    if (!wb->ReadSheet(name, rows, error)) {
      if (error.empty() || !rows.empty()) std::abort();
      continue;
    }
    if (rows.size() > limits.max_rows) std::abort();
    for (const xlsx::Row& row : rows) {
      if (row.number < 1 || row.cells.empty()) std::abort();
      for (std::size_t i = 0; i < row.cells.size(); ++i) {
        if (row.cells[i].text.empty()) std::abort();
        if (i > 0 && row.cells[i - 1].column >= row.cells[i].column) std::abort();
        if (row.At(row.cells[i].column) != row.cells[i].text) std::abort();
      }
    }
  }
  if (wb->InflatedBytes() > limits.max_total_bytes + 1) std::abort();
}

}  // namespace norvessa::fuzz
