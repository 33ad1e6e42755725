/*
 * Brings names and search queries into one common form, so that they can be compared without
 * regard to accents, case or spacing. The stored key and the words of a query both go through the
 * same folding, and phone numbers are reduced to digits on both sides. A change to the folding
 * therefore makes keys built earlier disagree with new queries.
 */
#include "core/text/fold.h"

#include <utf8proc.h>

#include <algorithm>

#include "core/text/utf8.h"

namespace norvessa::text {
namespace {

// Between the parts of a search key; never part of a folded word.
constexpr char kKeySeparator = '\x1f';

// NFD, without nonspacing marks, then NFC; nothing when the text is not valid UTF-8.
bool StripMarks(std::string_view text, CodePoints& out) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto len = static_cast<utf8proc_ssize_t>(text.size());
  const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
  CodePoints buf(text.size() + 1);
  utf8proc_ssize_t n =
      utf8proc_decompose(p, len, buf.data(), static_cast<utf8proc_ssize_t>(buf.size()), options);
  // Decomposing can yield more code points than the text has bytes: U+0390 takes two bytes and
  // becomes three code points, so two of them need 6 places where the buffer has 5. The first call
  // then returns the length needed, and the second fills the larger buffer.
  if (n > static_cast<utf8proc_ssize_t>(buf.size())) {
    buf.resize(static_cast<size_t>(n));
    n = utf8proc_decompose(p, len, buf.data(), n, options);
  }
  if (n < 0) return false;
  buf.resize(static_cast<size_t>(n));
  // Decomposition has split "é" into "e" and a combining accent, so erasing the accent leaves the
  // plain letter.
  std::erase_if(buf,
                [](utf8proc_int32_t cp) { return utf8proc_category(cp) == UTF8PROC_CATEGORY_MN; });
  if (!buf.empty()) {
    n = utf8proc_normalize_utf32(
        buf.data(), static_cast<utf8proc_ssize_t>(buf.size()),
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n < 0) return false;
    buf.resize(static_cast<size_t>(n));
  }
  // Set only on success, so a failure leaves the caller's list untouched.
  out = std::move(buf);
  return true;
}

void Append(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

}  // namespace

std::string Digits(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

bool IsPhoneWord(std::string_view word) {
  bool digit = false;
  for (char c : word) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (std::string_view("+-./()").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return digit;
}

std::string FoldName(std::string_view name) {
  CodePoints cps;
  if (!StripMarks(name, cps)) cps = DecodeUtf8(name);  // the text goes on unchanged
  std::string out;
  out.reserve(name.size());
  bool pending_space = false;
  for (utf8proc_int32_t cp : cps) {
    if (IsUnicodeSpace(cp)) {
      // A space is only noted here and written before the next visible character. Runs shrink to
      // one space, and none appears at either end: "  é  b " gives "E B".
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

// For "Zoé", "Ali", "12 a" and "+33 1-2" the parts are "ZOE ALI", "12 A" and "3312". Both
// separators are written even when a part is empty.
std::string PatientSearchKey(std::string_view first_name, std::string_view last_name,
                             std::string_view national_id, std::string_view phone_number) {
  std::string name(first_name);
  if (!last_name.empty()) {
    name.push_back(' ');
    name.append(last_name);
  }
  std::string key = FoldName(name);
  key.push_back(kKeySeparator);
  key += FoldName(national_id);
  key.push_back(kKeySeparator);
  key += Digits(phone_number);
  return key;
}

std::vector<std::string> SearchWords(std::string_view query) {
  std::vector<std::string> words;
  const std::string folded = FoldName(query);
  std::string_view rest = folded;
  while (!rest.empty()) {
    // Folding leaves single spaces and none at the ends, so no word is empty.
    auto space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    // "05-55" becomes "0555", as in the key, and a repeat of it is dropped. A lone "-" has no
    // digit and stays as it is, so no term ends up empty.
    std::string term = IsPhoneWord(word) ? Digits(word) : std::string(word);
    if (std::find(words.begin(), words.end(), term) == words.end()) {
      words.push_back(std::move(term));
    }
  }
  return words;
}

}  // namespace norvessa::text
