// libFuzzer target for the workbook reader's XML: the workbook, its relationships, two
// sheets, the shared strings and the styles, given as the input's parts one after another,
// each ended by a NUL byte (a missing part is left out of the archive). The parts are
// stored in a sound zip with their true CRCs, so every mutation reaches the XML parsers;
// the reading is held to the same checks as the whole-file target.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fuzz/stored_zip.h"
#include "tests/fuzz/workbook_checks.h"

namespace {

constexpr const char* kParts[] = {"xl/workbook.xml",       "xl/_rels/workbook.xml.rels",
                                  "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
                                  "xl/styles.xml",         "xl/worksheets/sheet2.xml"};

constexpr std::string_view kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
    R"(relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> entries = {{"_rels/.rels", std::string(kRootRels)}};
  for (const char* part : kParts) {
    if (rest.empty()) break;
    const std::size_t end = rest.find('\0');
    entries.emplace_back(part, std::string(rest.substr(0, end)));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  norvessa::fuzz::CheckWorkbook(norvessa::fuzz::StoredZip(entries));
  return 0;
}
