#pragma once

// Numbers shown as the spreadsheet displays them, for a stated subset of number formats:
// General (integers in full, other values in their shortest round-trip form cut to 15
// significant digits), and date and time formats made of y, m, d, h, s tokens (with
// AM/PM, elapsed [h] [m] [s], fractions of a second) and literals, in the 1900 or 1904
// date system. Built-in format 14, the short date that differs by locale, shows as
// YYYY-MM-DD (and 22 as YYYY-MM-DD h:mm). Every other format shows the value as General.
// Standard library only (the fuzz target builds it with clang).

#include <string>
#include <string_view>

namespace norvessa::xlsx {

// The format code of a built-in format id; empty for an id with none (read as General).
std::string_view BuiltinFormatCode(int id);

std::string FormatGeneral(double value);

// `code` is a format code as styles.xml holds it ("yyyy-mm-dd", "h:mm", "General", ...).
std::string FormatNumber(double value, std::string_view code, bool date1904);

}  // namespace norvessa::xlsx
