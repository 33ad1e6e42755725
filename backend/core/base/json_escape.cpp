/*
 * Builds a quoted JSON string in one pass over the bytes. ASCII bytes are escaped or copied
 * singly; from 0x80 up, Utf8Len measures the sequence, which is then handled as a whole, or a
 * replacement is written when it is invalid.
 */
#include "core/base/json_escape.h"

#include <cstddef>
#include <cstdint>

namespace norvessa {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t Utf8Len(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are left out: they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, below
  // 0x800, and ED A0 80 to 0xD800.
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  return n;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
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
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t n = Utf8Len(s.substr(i));
    if (n == 0) {
      // Only one byte is skipped, so a valid character right after it is kept; a cut-off E2 82
      // gives two replacements.
      out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view seq = s.substr(i, n);
    if (seq == "\u2028") {
      out += "\\u2028";
    } else if (seq == "\u2029") {
      out += "\\u2029";
    } else {
      out.append(seq);
    }
    i += n;
  }
  out += '"';
}

}  // namespace norvessa
