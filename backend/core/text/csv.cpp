/*
 * Writes rows as CSV text for spreadsheets. A field passes two steps in a fixed order: the formula
 * guard may put an apostrophe in front, then the quoting rules look at the guarded text. The file
 * writer adds the byte-order mark and joins the finished fields.
 */
#include "core/text/csv.h"

#include "core/text/utf8.h"

namespace norvessa::text {
namespace {

// ^[+-]?[0-9][0-9 ().-]*$
bool IsNumberOrPhone(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // A digit must follow the optional sign at once, so "-" and "- 5" are not numbers.
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  for (++i; i < s.size(); ++i) {
    const char c = s[i];
    const bool allowed =
        (c >= '0' && c <= '9') || c == ' ' || c == '(' || c == ')' || c == '.' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool StartsLikeAFormula(std::string_view s) {
  if (s.empty()) return false;
  switch (s.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

bool BeginsWithWhiteSpace(std::string_view s) {
  if (s.empty()) return false;
  // The first character is at most four bytes long.
  const CodePoints first = DecodeUtf8(s.substr(0, 4));
  return !first.empty() && IsUnicodeSpace(first.front());
}

bool NeedsQuotes(std::string_view s) {
  return s.find_first_of(",\"\r\n") != std::string_view::npos || BeginsWithWhiteSpace(s);
}

}  // namespace

std::string EncodeCSVField(std::string_view field) {
  std::string value;
  if (StartsLikeAFormula(field) && !IsNumberOrPhone(field)) value = "'";
  value += field;
  // Tested on the guarded value: a leading tab now stands behind the apostrophe and needs no
  // quotes, while "=a,b" becomes "'=a,b" inside quotes.
  if (!NeedsQuotes(value)) return value;
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string EncodeCSV(const std::vector<CSVRow>& rows) {
  std::string out(kUtf8ByteOrderMark);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      out += EncodeCSVField(row[i]);
    }
    // A row without fields still gives an empty line.
    out += '\n';
  }
  return out;
}

}  // namespace norvessa::text
