#pragma once

// CSV files for spreadsheets: the UTF-8 byte-order mark, fields separated by commas and
// rows ended by a single line feed, each field quoted (its double quotes doubled) when it
// holds a comma, a double quote, a carriage return or a line feed, or begins with white
// space.
//
// A spreadsheet runs a cell that begins with "=", "+", "-" or "@" (and, in some, a tab or
// a carriage return) as a formula, so such a field is written with a leading "'" unless it
// is a plain number or a phone number ("-12.5", "+213 555 12 34 12"), which stay as they
// are.

#include <string>
#include <string_view>
#include <vector>

namespace norvessa::text {

using CSVRow = std::vector<std::string>;

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The field as it is written in a row.
std::string EncodeCSVField(std::string_view field);

// The whole file: the mark, then every row.
std::string EncodeCSV(const std::vector<CSVRow>& rows);

}  // namespace norvessa::text
