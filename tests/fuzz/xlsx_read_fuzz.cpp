// libFuzzer target for the workbook reader. An input is the bytes of a would-be XLSX file.
// Any input must be refused or read without a crash, a leak or an out-of-bounds read; the
// rows read must be in the shapes the reader promises, and no more bytes may be inflated
// than the limits allow.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/workbook_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  norvessa::fuzz::CheckWorkbook(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
