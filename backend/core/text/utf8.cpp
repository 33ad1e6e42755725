/*
 * Moves text between UTF-8 bytes and code points with utf8proc, so that callers can decode, edit
 * by character and encode again. Decoding accepts any bytes, and a byte that was bad on the way in
 * is encoded as U+FFFD on the way out.
 */
#include "core/text/utf8.h"

#include <utf8proc.h>

namespace norvessa::text {

CodePoints DecodeUtf8(std::string_view text) {
  CodePoints out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // utf8proc reports bad input with a negative length; stepping one byte keeps the loop moving
    // and lets it pick up the next valid character.
    if (n <= 0) {
      cp = kReplacementCharacter;
      n = 1;
    }
    out.push_back(cp);
    p += n;
    left -= n;
  }
  return out;
}

std::string EncodeUtf8(const CodePoints& code_points) {
  std::string out;
  out.reserve(code_points.size());
  utf8proc_uint8_t buf[4];
  for (auto cp : code_points) {
    utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

bool IsUnicodeSpace(std::int32_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    // U+0085 is a control by category, so the separator test below would miss it.
    case 0x85:
    case 0xA0:
      return true;
    default:
      break;
  }
  if (cp < 0x80) return false;
  auto cat = utf8proc_category(cp);
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

}  // namespace norvessa::text
