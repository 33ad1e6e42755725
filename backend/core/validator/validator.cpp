/*
 * Normalises and checks a request body against a table of rules, stopping at the first refusal.
 * For each rule, Validate lets the transforms rewrite the value in place, has the checks judge the
 * rewritten value, and then goes down into nested rules; the general text bounds come last, over
 * the whole body. Plain checks and transforms go into a table as they are, while the builders take
 * a limit, a list or a pattern and return a check that holds it. A message given in the table
 * replaces the check's own wording.
 */
#include "core/validator/validator.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <boost/regex.hpp>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/base/log.h"
#include "core/text/utf8.h"
#include "core/validator/text_bounds.h"

namespace norvessa::validator {
namespace {

using text::CodePoints;
using text::DecodeUtf8;
using text::EncodeUtf8;
using text::IsUnicodeSpace;

// Gives the refusals made here one error kind, so callers can tell bad input from other failures
// by kind alone.
Status Refuse(std::string text) {
  return Fail(MakeError(std::move(text), ErrorKind::kInvalidInput));
}

bool IsAbsent(const Json& v) { return v.is_null(); }
bool IsInteger(const Json& v) { return v.type() == Json::value_t::number_integer; }
bool IsReal(const Json& v) { return v.type() == Json::value_t::number_float; }



// Lengths are counted in code points, so "é" in its composed form is 1 although it takes two
// bytes; a byte that is not valid UTF-8 counts as 1 too.
std::int64_t CodePointCount(std::string_view text) {
  return static_cast<std::int64_t>(DecodeUtf8(text).size());
}

// Goes by Unicode category, so accented and Arabic letters count, not only A to Z.
bool IsLetter(utf8proc_int32_t cp) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

// Letters, marks, digits and apostrophes continue a word; anything else (blanks, hyphens,
// punctuation) ends it, so "ben-ali" titles as "Ben-Ali" and "o'brien" as "O'brien".
bool ContinuesWord(utf8proc_int32_t cp) {
  // U+2019 is the typographic apostrophe; without it, "o’brien" typed on a phone would be split
  // and titled differently from "o'brien".
  if (cp == '\'' || cp == 0x2019) return true;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return IsLetter(cp);
  }
}

// Applies `f` to a text, and to each text element of a list; other values unchanged.
template <class F>
Json MapTexts(const Json& value, F f) {
  if (value.is_string()) return Json(f(value.get_ref<const std::string&>()));
  // Goes one level deep: a list or record inside the list is copied unchanged, as are numbers and
  // nulls.
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& e : value) {
      out.push_back(e.is_string() ? Json(f(e.get_ref<const std::string&>())) : e);
    }
    return out;
  }
  return value;
}

// Maps one code point to one code point, so the number of characters stays the same while the
// number of bytes may change. Bytes that are not UTF-8 come back as U+FFFD.
std::string MapCase(std::string_view text, utf8proc_int32_t (*f)(utf8proc_int32_t)) {
  CodePoints cps = DecodeUtf8(text);
  for (auto& cp : cps) cp = f(cp);
  return EncodeUtf8(cps);
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ---- e-mail addresses: the address form of RFC 5322, optionally with a display name ----

bool IsAtext(unsigned char c) {
  if (c >= 0x80) return true;  // UTF-8 in names and local parts (RFC 6532)
  if (IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c))) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// Runs of atom characters joined by single dots: "a.b" passes, while "", ".a", "a." and "a..b" do
// not. Refusing a final dot first is also what keeps the look at s[i + 1] inside the text.
bool IsDotAtom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      if (s[i + 1] == '.') return false;
      continue;
    }
    if (!IsAtext(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// A quoted string at the start of `s`: its length with both quotes, or 0.
std::size_t QuotedLength(std::string_view s) {
  if (s.empty() || s[0] != '"') return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A backslash takes the next byte with it, so an escaped quote does not close the string: the
    // six bytes "a\"b" give 6. A backslash with nothing after it leaves the string unclosed.
    if (c == '\\') {
      if (++i >= s.size()) return 0;
      continue;
    }
    if (c == '"') return i + 1;
    if (c < 0x20 && c != '\t') return 0;
  }
  return 0;
}

bool IsAddrSpec(std::string_view s) {
  // The last "@" is the separator, since a quoted local part may hold one itself: "a@b"@c splits
  // into "a@b" and c. An unquoted local part with an "@" is refused later, as that is no atom
  // character.
  std::size_t at = s.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string_view local = s.substr(0, at);
  std::string_view domain = s.substr(at + 1);
  // The quoted string must fill the entire local part; a length shorter than the part means that
  // something follows the closing quote.
  bool local_ok = IsDotAtom(local) || (!local.empty() && QuotedLength(local) == local.size());
  if (!local_ok) return false;
  // A domain in brackets is an address literal. Its content is only kept free of brackets,
  // backslashes, blanks and controls; it is not parsed as an IP address.
  if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
    for (char c : domain.substr(1, domain.size() - 2)) {
      if (c == '[' || c == ']' || c == '\\' || static_cast<unsigned char>(c) <= 0x20) return false;
    }
    return true;
  }
  return IsDotAtom(domain);
}

std::string_view TrimAscii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsDisplayName(std::string_view s) {
  // A phrase: words that are atoms or quoted strings, separated by blanks.
  s = TrimAscii(s);
  // No name at all is fine, so "<a@b>" is accepted like "a@b".
  if (s.empty()) return true;
  while (!s.empty()) {
    if (s.front() == '"') {
      std::size_t n = QuotedLength(s);
      if (n == 0) return false;
      s.remove_prefix(n);
    } else {
      std::size_t n = 0;
      while (n < s.size() && s[n] != ' ' && s[n] != '\t' && s[n] != '"') {
        // Dots are allowed inside a word here, unlike in a strict atom, so that initials such as
        // "J. B." need no quotes.
        if (!IsAtext(static_cast<unsigned char>(s[n])) && s[n] != '.') return false;
        ++n;
      }
      if (n == 0) return false;
      s.remove_prefix(n);
    }
    s = TrimAscii(s);
  }
  return true;
}

// Accepts a bare address or one in angle brackets after a display name. In "Amina <a@b>", of 11
// bytes with the "<" at 6, the address is the 11 - 6 - 2 = 3 bytes from 7 on, "a@b". A domain of
// one label passes.
bool IsEmailAddress(std::string_view s) {
  s = TrimAscii(s);
  if (s.empty()) return false;
  if (s.back() == '>') {
    std::size_t open = s.rfind('<');
    if (open == std::string_view::npos) return false;
    return IsDisplayName(s.substr(0, open)) && IsAddrSpec(s.substr(open + 1, s.size() - open - 2));
  }
  return IsAddrSpec(s);
}

// ---- URLs: an absolute URL with a scheme, or a path from the root ----

bool HasControlOrBlank(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return true;
  }
  return false;
}

bool IsHostPort(std::string_view authority) {
  std::size_t at = authority.rfind('@');
  std::string_view hostport = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host = hostport;
  std::string_view port;
  // An IPv6 address has colons of its own, so it must stand in brackets for the port to be found:
  // "[::1]:80" gives host "::1" and port "80". After the bracket only a colon and the port may
  // follow.
  if (!hostport.empty() && hostport.front() == '[') {
    std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) return false;
    host = hostport.substr(1, close - 1);
    for (char c : host) {
      if (!IsHex(c) && c != ':' && c != '.' && c != '%') return false;
    }
    std::string_view rest = hostport.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    // Splits at the last colon; any earlier colon stays in the host, where it is not an accepted
    // character, so "a:b:80" is refused.
    std::size_t colon = hostport.rfind(':');
    if (colon != std::string_view::npos) {
      host = hostport.substr(0, colon);
      port = hostport.substr(colon + 1);
    }
    for (char c : host) {
      if (!IsAlpha(c) && !IsDigit(c) &&
          std::string_view("-._~%!$&'()*+,;=").find(c) == std::string_view::npos &&
          static_cast<unsigned char>(c) < 0x80) {
        return false;
      }
    }
  }
  for (char c : port) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Ignores the case of the scheme. Only the given scheme is lower-cased, so the names in the list
// must be written in lower case. The sizes are compared first because this form of std::equal
// takes no end for the second range.
bool IsOpaqueURLScheme(std::string_view scheme) {
  for (std::string_view known : {"http", "https", "cloud"}) {
    if (scheme.size() == known.size() &&
        std::equal(scheme.begin(), scheme.end(), known.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return true;
    }
  }
  return false;
}

bool IsRequestURL(std::string_view s) {
  if (s.empty() || HasControlOrBlank(s)) return false;
  if (s.front() == '/') return true;
  if (!IsAlpha(s.front())) return false;
  std::size_t i = 1;
  while (i < s.size() &&
         (IsAlpha(s[i]) || IsDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) {
    ++i;
  }
  // Text without a scheme is refused unless it begins at the root. "host:80/a" reads as the scheme
  // "host" followed by "80/a", which is no known opaque form, so it is refused as well.
  if (i >= s.size() || s[i] != ':') return false;
  std::string_view rest = s.substr(i + 1);
  // The opaque form ("cloud:" and an uuid, as the sync engine marks an upload that reached
  // the cloud) only for the schemes this system writes, so a "javascript:" or "data:" text
  // is still no URL.
  if (!rest.starts_with('/')) return !rest.empty() && IsOpaqueURLScheme(s.substr(0, i));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // The host part ends at the first "/", "?" or "#"; with none of them, find_first_of gives npos
    // and substr takes all the rest.
    std::size_t end = rest.find_first_of("/?#");
    if (!IsHostPort(rest.substr(0, end))) return false;
  }
  return true;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The shape is fixed at ten characters, so "2025-1-31" is refused. The size test comes first, as
// the fixed positions below are read without further checks.
bool IsCalendarDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(s[i])) return false;
  }
  auto num = [&](std::size_t from, std::size_t n) {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February gets its extra day only in a leap year: 2024-02-29 passes, 2023-02-29 does not, and
  // neither does 1900-02-29, as 1900 is divisible by 100 but not by 400.
  int max = kDays[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0);
  return d <= max;
}

// Same kind and same content: the integer 1 is not the real 1.0.
bool DeepEqual(const Json& a, const Json& b) {
  // Json's own comparison takes 1 and 1.0 as equal, so the kinds are compared before any content,
  // at every depth.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!DeepEqual(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      // Members are looked up by key, so their order does not matter; with equal sizes, finding
      // each key of one in the other is enough.
      auto other = b.find(it.key());
      if (other == b.end() || !DeepEqual(it.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

// Rules run in table order, and the first refusal ends the run. By then the transforms of earlier
// rules, and of the failing one, have already changed the body. Keys that no rule names are left
// as they are.
Status RunRules(Json& body, const Rules& rules) {
  for (const auto& rule : rules) {
    auto it = body.find(rule.Key);
    // A null counts the same as a missing key: an optional rule is skipped with its transforms and
    // checks, and a required one refuses.
    if (it == body.end() || it->is_null()) {
      if (rule.IsOptional) continue;
      return Refuse(fmt::format("{} is required", rule.Key));
    }
    Json& value = *it;
    // The reference points into the body, so each transform sees the result of the one before and
    // the caller receives the final value. Transforms must come before the checks: a name of
    // blanks only is trimmed to "" and then fails IsNotEmpty.
    for (const auto& transform : rule.Transformers) value = transform(value);
    for (const auto& check : rule.Validators) {
      Status st = check.Func(value);
      if (!st) {
        if (!check.Message.empty()) return Refuse(check.Message);
        return Refuse(st.error().message);
      }
    }
    // Nested rules need an object to look into, and an empty table asks nothing of the value's
    // kind. Messages from inside name only the inner key, not the path to it.
    if (!rule.Nested.empty()) {
      if (!value.is_object()) return Refuse(fmt::format("'{}' must be an object", rule.Key));
      NV_RETURN_IF_ERROR(RunRules(value, rule.Nested));
    }
  }
  return Ok();
}

}  // namespace

std::string FormatNumber(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip digits, then the %g choice with precision 6: exponent form below
  // 1e-4 and from 1e6 on, so 1.0 prints as 1, 2.5 as 2.5 and 1000000.0 as 1e+06.
  char buf[64];
  // Scientific form separates the digits from the exponent: 150 comes out as "1.5e+02", which
  // gives the digits "15" and the exponent 2.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::size_t e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  int exp = std::stoi(sci.substr(e + 1));
  bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  std::string out = negative ? "-" : "";
  // Zero is settled here, after the sign, so a negative zero prints as "-0".
  if (x == 0) return out + "0";
  if (exp < -4 || exp >= 6) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("e{}{:02d}", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return out;
  }
  // The exponent places the point among the digits. For 150, point is 3 with two digits, so one
  // zero is added at the end; for 2.5, point is 1 and falls between the digits; for 0.00015, with
  // exponent -4, point is -3 and three zeros come before "15".
  int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

Status Validate(Json& body, const Rules& rules) {
  // A body of another kind is treated as an empty record, so it fails at the first required key
  // and passes if all rules are optional.
  if (!body.is_object()) body = Json::object();
  NV_RETURN_IF_ERROR(RunRules(body, rules));
  // Comes after the rules so that lengths are those of the transformed texts, and so that a rule's
  // own message wins over the general one.
  return CheckTexts(body, rules);
}

std::string_view KindName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "nil";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
      return "int64";
    case Json::value_t::number_unsigned:
      return "uint64";
    case Json::value_t::number_float:
      return "float64";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "list";
    case Json::value_t::object:
      return "map";
    default:
      return "unknown";
  }
}

// Writes a value for use in a message, not for reading back: texts carry no quotes, so the list of
// "a b" and "c" prints as "[a b c]". Lists and maps are written by recursion.
std::string FormatValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "<nil>";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
      return fmt::format("{}", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("{}", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("{}", value.get<double>());
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ' ';
        out += FormatValue(value[i]);
      }
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "map[";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ' ';
        first = false;
        out += it.key() + ":" + FormatValue(it.value());
      }
      return out + "]";
    }
    default:
      return "";
  }
}

// ---- checks ----

Status IsNotEmpty(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return Refuse("value is nil");
    case Json::value_t::boolean:
      // False counts as empty, as do the zeros below, so on a boolean key this check demands true.
      return value.get<bool>() ? Ok() : Refuse("value is false");
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0 ? Ok() : Refuse("value is zero");
    case Json::value_t::number_float:
      return value.get<double>() != 0 ? Ok() : Refuse("value is zero");
    case Json::value_t::string:
    case Json::value_t::array:
    case Json::value_t::object:
      // Json's empty() asks about the container and is false for any string, even "", so a string
      // has to be tested through its own text.
      return value.empty() || (value.is_string() && value.get_ref<const std::string&>().empty())
                 ? Refuse("value is empty")
                 : Ok();
    default:
      return Ok();
  }
}

// This is about texts of the digits 0 to 9, such as "007"; the number 7 is refused. IsNumber does
// the reverse.
Status IsNumeric(const Json& value) {
  if (!value.is_string()) return Refuse("value must be a string");
  const auto& s = value.get_ref<const std::string&>();
  if (s.empty()) return Refuse("value must contain only numeric characters");
  for (char c : s) {
    if (!IsDigit(c)) return Refuse("value must contain only numeric characters");
  }
  return Ok();
}

Status IsEmail(const Json& value) {
  if (!value.is_string()) return Refuse("value is not a string");
  if (!IsEmailAddress(value.get_ref<const std::string&>())) {
    return Refuse("value is not a valid email address");
  }
  return Ok();
}

Status IsNumber(const Json& value) {
  // Goes by the JSON kind without converting, so the text "5" is no number.
  return IsInteger(value) || IsReal(value) ? Ok() : Refuse("value must be a number");
}

Status IsInt(const Json& value) {
  return IsInteger(value) ? Ok() : Refuse("value must be an integer");
}

Status IsFloat(const Json& value) { return IsReal(value) ? Ok() : Refuse("value must be a float"); }

Status IsBool(const Json& value) {
  return value.is_boolean() ? Ok() : Refuse("value must be a boolean");
}

Status IsURL(const Json& value) {
  if (!value.is_string()) return Refuse("value must be a string");
  if (!IsRequestURL(value.get_ref<const std::string&>())) return Refuse("value is not a valid URL");
  return Ok();
}

Status IsUUID(const Json& value) {
  if (!value.is_string()) return Refuse("value must be a string");
  const auto& s = value.get_ref<const std::string&>();
  bool ok = s.size() == 36;
  // Hyphens must stand at 8, 13, 18 and 23, with hex digits of either case elsewhere. The version
  // and variant digits are not looked at. A wrong size skips the loop, and the first bad character
  // ends it.
  for (std::size_t i = 0; ok && i < s.size(); ++i) {
    ok = (i == 8 || i == 13 || i == 18 || i == 23) ? s[i] == '-' : IsHex(s[i]);
  }
  return ok ? Ok() : Refuse("value is not a valid UUID");
}

Status IsDate(const Json& value) {
  if (!value.is_string()) return Refuse("value must be a string");
  if (!IsCalendarDate(value.get_ref<const std::string&>())) {
    return Refuse("value is not a valid date (expected format: YYYY-MM-DD)");
  }
  return Ok();
}

// ---- builders ----

ValidatorFunc MinLength(std::int64_t n) {
  return [n](const Json& value) -> Status {
    // RunRules does not pass on a null it finds in the body, but a null element of a list reaches
    // this check through Each.
    if (IsAbsent(value)) return Refuse("value is nil");
    if (value.is_string()) {
      if (CodePointCount(value.get_ref<const std::string&>()) < n) {
        return Refuse(fmt::format("value must be at least {} characters long", n));
      }
      return Ok();
    }
    if (value.is_array()) {
      if (static_cast<std::int64_t>(value.size()) < n) {
        return Refuse(fmt::format("value must have at least {} elements", n));
      }
      return Ok();
    }
    return Refuse(fmt::format("value must be a string, slice, or array, got {}", KindName(value)));
  };
}

// Returns a named type, not a lambda, because the text bounds look for this very type among a
// rule's checks to learn that the key has its own length. Wrapped in Each it is not found, and the
// default bound then applies to the elements too.
ValidatorFunc MaxLength(std::int64_t n) { return detail::MaxLengthCheck{n}; }

Status detail::MaxLengthCheck::operator()(const Json& value) const {
  if (IsAbsent(value)) return Refuse("value is nil");
  if (value.is_string()) {
    if (CodePointCount(value.get_ref<const std::string&>()) > n) {
      return Refuse(fmt::format("value must be at most {} characters long", n));
    }
    return Ok();
  }
  if (value.is_array()) {
    if (static_cast<std::int64_t>(value.size()) > n) {
      return Refuse(fmt::format("value must have at most {} elements", n));
    }
    return Ok();
  }
  return Refuse(fmt::format("value must be a string, slice, or array, got {}", KindName(value)));
}

namespace {
bool AsReal(const Json& value, double& out) {
  if (IsInteger(value)) {
    // Integers up to 2^53 in size convert exactly; beyond that, Min and Max compare the nearest
    // double.
    out = static_cast<double>(value.get<std::int64_t>());
    return true;
  }
  if (IsReal(value)) {
    out = value.get<double>();
    return true;
  }
  return false;
}
}  // namespace

// The limit itself is accepted. FormatNumber writes it into the message, so Min(1) says "equal to
// 1" without a decimal part.
ValidatorFunc Min(double x) {
  return [x](const Json& value) -> Status {
    double v = 0;
    if (!AsReal(value, v)) return Refuse("value must be a number");
    if (v < x)
      return Refuse(fmt::format("value must be greater than or equal to {}", FormatNumber(x)));
    return Ok();
  };
}

ValidatorFunc Max(double x) {
  return [x](const Json& value) -> Status {
    double v = 0;
    if (!AsReal(value, v)) return Refuse("value must be a number");
    if (v > x)
      return Refuse(fmt::format("value must be less than or equal to {}", FormatNumber(x)));
    return Ok();
  };
}

ValidatorFunc IsIn(std::vector<Json> allowed) {
  // The list is written out once, when the rule is built, and before allowed is moved into the
  // check, which would leave nothing to print.
  std::string listed = FormatValue(Json(allowed));
  return [allowed = std::move(allowed), listed = std::move(listed)](const Json& value) -> Status {
    if (IsAbsent(value)) return Refuse("value is nil");
    for (const auto& a : allowed) {
      // Kind counts as well as value, so an allowed integer 1 does not admit 1.0 or the text "1".
      if (DeepEqual(a, value)) return Ok();
    }
    return Refuse(fmt::format("value must be one of {}", listed));
  };
}

ValidatorFunc Regex(std::string_view pattern) {
  // Shared, so that copies of the check use one compiled pattern instead of copying it.
  std::shared_ptr<const boost::regex> re;
  try {
    re = std::make_shared<const boost::regex>(pattern.begin(), pattern.end());
  } catch (const boost::regex_error& e) {
    // Every pattern is a constant of the program: this is a fault of the build, not input.
    std::string text = fmt::format("Invalid regex pattern: {}", e.what());
    LOG("{}", text);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::abort();
  }
  return [re](const Json& value) -> Status {
    if (!value.is_string()) return Refuse("value must be a string");
    const auto& s = value.get_ref<const std::string&>();
    bool found = false;
    try {
      // Searches for the pattern anywhere in the text: "[0-9]+" accepts "ab12". A pattern meant
      // for the whole text has to carry its own anchors.
      found = boost::regex_search(s, *re);
    } catch (const std::exception&) {
      // The matcher's own bound on work (a pathological text) counts as no match.
      found = false;
    }
    return found ? Ok() : Refuse("value does not match the required pattern");
  };
}

// Applies one check to the elements in order and stops at the first that fails, putting its index,
// counted from 0, before the message. An empty list passes, so a list that must have content needs
// IsNotEmpty or MinLength beside it.
ValidatorFunc Each(ValidatorFunc inner) {
  return [inner = std::move(inner)](const Json& value) -> Status {
    if (!value.is_array()) return Refuse("value must be a slice or array");
    for (std::size_t i = 0; i < value.size(); ++i) {
      Status st = inner(value[i]);
      if (!st) return Refuse(fmt::format("element at index {}: {}", i, st.error().message));
    }
    return Ok();
  };
}

// ---- transforms ----

Json Trim(const Json& value) {
  // Blanks are judged by code point, so a no-break space at either end goes too. In a text of
  // blanks only, b reaches e and the result is "".
  return MapTexts(value, [](const std::string& s) {
    CodePoints cps = DecodeUtf8(s);
    std::size_t b = 0, e = cps.size();
    while (b < e && IsUnicodeSpace(cps[b])) ++b;
    while (e > b && IsUnicodeSpace(cps[e - 1])) --e;
    return EncodeUtf8(CodePoints(cps.begin() + static_cast<std::ptrdiff_t>(b),
                             cps.begin() + static_cast<std::ptrdiff_t>(e)));
  });
}

Json ToLower(const Json& value) {
  return MapTexts(value, [](const std::string& s) { return MapCase(s, utf8proc_tolower); });
}

Json ToUpper(const Json& value) {
  return MapTexts(value, [](const std::string& s) { return MapCase(s, utf8proc_toupper); });
}

Json ToTitleCase(const Json& value) {
  return MapTexts(value, [](const std::string& s) {
    CodePoints cps = DecodeUtf8(s);
    bool in_word = false;
    for (auto& cp : cps) {
      // Lower-casing comes first so that capitals inside a word do not survive: "BEN-ALI" becomes
      // "Ben-Ali". A digit also opens a word, so in "3RD" the letters after it stay lower and the
      // result is "3rd".
      cp = utf8proc_tolower(cp);
      if (!in_word && IsLetter(cp)) cp = utf8proc_totitle(cp);
      in_word = ContinuesWord(cp);
    }
    return EncodeUtf8(cps);
  });
}

// Nested is not set here, so rules for an inner record have to be put on the returned option. The
// parameters run in the order of execution, transforms before checks, while the initialisers
// follow the order in which the fields are declared.
ValidationOption Optional(std::string key, std::vector<Transformer> transforms,
                          std::vector<Validator> checks) {
  return {.Key = std::move(key),
          .IsOptional = true,
          .Validators = std::move(checks),
          .Transformers = std::move(transforms)};
}

// Demands only that the key is there and not null; "" or 0 passes unless a check such as
// IsNotEmpty refuses it.
ValidationOption Required(std::string key, std::vector<Transformer> transforms,
                          std::vector<Validator> checks) {
  return {.Key = std::move(key),
          .IsOptional = false,
          .Validators = std::move(checks),
          .Transformers = std::move(transforms)};
}

}  // namespace norvessa::validator
