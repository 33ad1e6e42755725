#include "core/helpers/names.h"

#include "core/text/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace norvessa::helpers {
namespace {

using text::CodePoints;


// NFD, without nonspacing marks, then NFC; nothing when the text is not valid UTF-8.
bool StripMarks(std::string_view text, CodePoints& out) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto len = static_cast<utf8proc_ssize_t>(text.size());
  const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
  CodePoints buf(text.size() + 1);
  utf8proc_ssize_t n =
      utf8proc_decompose(p, len, buf.data(), static_cast<utf8proc_ssize_t>(buf.size()), options);
  if (n > static_cast<utf8proc_ssize_t>(buf.size())) {
    buf.resize(static_cast<size_t>(n));
    n = utf8proc_decompose(p, len, buf.data(), n, options);
  }
  if (n < 0) return false;
  buf.resize(static_cast<size_t>(n));
  std::erase_if(buf,
                [](utf8proc_int32_t cp) { return utf8proc_category(cp) == UTF8PROC_CATEGORY_MN; });
  if (!buf.empty()) {
    n = utf8proc_normalize_utf32(
        buf.data(), static_cast<utf8proc_ssize_t>(buf.size()),
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n < 0) return false;
    buf.resize(static_cast<size_t>(n));
  }
  out = std::move(buf);
  return true;
}

void Append(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

}  // namespace

std::string FoldName(std::string_view name) {
  CodePoints cps;
  if (!StripMarks(name, cps)) cps = text::DecodeUtf8(name);  // the text goes on unchanged
  std::string out;
  out.reserve(name.size());
  bool pending_space = false;
  for (utf8proc_int32_t cp : cps) {
    if (text::IsUnicodeSpace(cp)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
    }
    Append(out, utf8proc_toupper(cp));
  }
  return out;
}

bool SimilarNames(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const CodePoints ra = text::DecodeUtf8(a);
  const CodePoints rb = text::DecodeUtf8(b);
  std::vector<size_t> prev(rb.size() + 1);
  std::vector<size_t> cur(rb.size() + 1);
  for (size_t j = 0; j <= rb.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= ra.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= rb.size(); ++j) {
      const size_t cost = ra[i - 1] == rb[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  const double distance = static_cast<double>(prev[rb.size()]);
  const double longer = static_cast<double>(std::max(ra.size(), rb.size()));
  return 1.0 - distance / longer >= 0.8;
}

}  // namespace norvessa::helpers
