/*
 * Turns a byte string into quoted text by decoding UTF-8 one code point at a time and choosing to
 * copy or escape each. utf8proc supplies both the decoding and the category by which IsPrintable
 * decides.
 */
#include "core/helpers/quote.h"

#include <fmt/format.h>
#include <utf8proc.h>

namespace norvessa::helpers {
namespace {

// Letters, marks, numbers, punctuation, symbols and the ASCII space; other spaces, format
// and control characters and unassigned code points are escaped.
bool IsPrintable(utf8proc_int32_t cp) {
  // The ASCII space is in category ZS too, so it has to be let through before the switch.
  if (cp == ' ') return true;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // No valid UTF-8 starts here: one byte is escaped and decoding restarts at the next, so a
    // stray 0xFF gives \xff and valid text after it survives.
    if (n <= 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(*p));
      ++p;
      --left;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        // Control characters without a short form above; a zero byte becomes \x00.
        if (cp < 0x20 || cp == 0x7f) {
          out += fmt::format("\\x{:02x}", cp);
        } else if (!IsPrintable(cp)) {
          out += cp < 0x10000 ? fmt::format("\\u{:04x}", cp) : fmt::format("\\U{:08x}", cp);
        } else {
          out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        }
    }
    p += n;
    left -= n;
  }
  out.push_back('"');
  return out;
}

}  // namespace norvessa::helpers
