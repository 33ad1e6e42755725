/*
 * Turns a cell's number and its format code into the text shown for it. FormatNumber cuts the code
 * to its first section, has Tokenize split that into date and time tokens, and passes them to
 * FormatDate; a value outside the date range or a code Tokenize refuses goes to FormatGeneral.
 * FormatGeneral prints whole numbers directly and sends fractions through Decompose and Compose.
 * FormatDate depends on both earlier steps: FormatNumber has ruled out negative and non-finite
 * values, and Tokenize has settled whether an "m" is a month or a minute.
 */
#include "core/xlsx/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace norvessa::xlsx {
namespace {

// The last serial a spreadsheet shows as a date (9999-12-31).
constexpr double kMaxDateSerial = 2958465.99999;

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};
// Starts at Sunday because FormatDate computes weekday numbers with 0 for Sunday.
constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ---- General ----

// Digits and decimal exponent of `value` in scientific form: "1.25e+03" -> ("125", 3).
void Decompose(double value, int max_digits, std::string& digits, int& exponent) {
  // Holds the longest scientific form of a double at the precisions used here, so the error code
  // of to_chars is not consulted.
  char buf[64];
  // Zero digits asks for the shortest text that reads back as the same double. Otherwise the
  // precision counts digits after the point, hence one less: 15 digits need precision 14.
  std::to_chars_result r = max_digits > 0
                               ? std::to_chars(buf, buf + sizeof buf, value,
                                               std::chars_format::scientific, max_digits - 1)
                               : std::to_chars(buf, buf + sizeof buf, value,
                                               std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  // Finite values in scientific form contain an 'e'; FormatGeneral turns NaN and infinity away
  // before calling.
  const std::size_t e = text.find('e');
  digits.clear();
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over: "e+03" gives 3 and
  // "e-05" gives -5.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Places the decimal point by hand; `exponent` is the power of ten of the first digit, so "125"
// with exponent 1 becomes "12.5". `digits` must not be empty.
std::string Compose(bool negative, const std::string& digits, int exponent) {
  std::string out = negative ? "-" : "";
  // Scientific form takes over outside -9 to 20: "25" with exponent 22 gives "2.5E+22", and "1"
  // with exponent -12 gives "1E-12".
  if (exponent < -9 || exponent > 20) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + exp;
  }
  // The first digit sits -exponent places after the point: for 0.0001 the exponent is -4, so three
  // zeros come before the "1".
  if (exponent < 0) {
    return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  const auto point = static_cast<std::size_t>(exponent) + 1;
  // Decompose drops trailing zeros, so they are put back here. 99999999999999.98 rounded to 15
  // digits arrives as "1" with exponent 14 and gets 14 zeros.
  if (digits.size() <= point) return out + digits + std::string(point - digits.size(), '0');
  return out + digits.substr(0, point) + "." + digits.substr(point);
}

// ---- date and time formats ----

enum class Tok { kLiteral, kYear, kMonth, kMinute, kDay, kHour, kSecond, kAmPm, kElapsed, kFrac };

// Tokenize fills the tokens and FormatDate reads them; for kFrac the width counts the zeros after
// the point.
struct Token {
  Tok kind = Tok::kLiteral;
  int width = 0;       // letters in the token ("mmm" is 3)
  char unit = 0;       // for kElapsed: 'h', 'm' or 's'
  std::string text;    // for kLiteral; for kAmPm: "AM/PM" or "A/P"
};

// The first section of a format code (sections are split by ';' outside quotes).
std::string_view FirstSection(std::string_view code) {
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    // The character after a backslash is skipped, so an escaped quote does not open a quoted run
    // and an escaped semicolon does not end the section.
    if (code[i] == '\\') {
      ++i;
    } else if (code[i] == '"') {
      quoted = !quoted;
    } else if (code[i] == ';' && !quoted) {
      return code.substr(0, i);
    }
  }
  return code;
}

// Tokens of a date or time format; false when the section holds anything of a number
// format (digit placeholders, percent, text) or no date or time token at all.
bool Tokenize(std::string_view code, std::vector<Token>& out) {
  bool any_date = false;
  // Neighbouring literal pieces are merged into one token, so multi-byte characters copied byte by
  // byte end up whole again.
  auto literal = [&](std::string_view s) {
    if (!out.empty() && out.back().kind == Tok::kLiteral) {
      out.back().text += s;
    } else {
      out.push_back({Tok::kLiteral, 0, 0, std::string(s)});
    }
  };
  // Quotes and escapes are tested before the letters, so a "d" inside quoted text stays text. Each
  // branch moves i past what it consumed.
  for (std::size_t i = 0; i < code.size();) {
    const char c = code[i];
    const char l = Lower(c);
    if (c == '"') {
      const std::size_t end = code.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      literal(code.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '\\') {
      if (i + 1 >= code.size()) return false;
      literal(code.substr(i + 1, 1));
      i += 2;
    } else if (c == '_' || c == '*') {
      // An underscore asks for a gap as wide as the next character and is shown as one space; an
      // asterisk asks for fill and shows nothing. Both consume the character after them.
      if (c == '_') literal(" ");
      i += 2;
    } else if (c == '[') {
      const std::size_t end = code.find(']', i);
      if (end == std::string_view::npos) return false;
      std::string_view inner = code.substr(i + 1, end - i - 1);
      const char u = inner.empty() ? 0 : Lower(inner[0]);
      // Elapsed time needs one letter repeated through the brackets: "[hh]" qualifies with width
      // 2, while "[Red]" does not and adds nothing to the output.
      bool elapsed = (u == 'h' || u == 'm' || u == 's');
      for (char x : inner) elapsed = elapsed && Lower(x) == u;
      if (elapsed) {
        out.push_back({Tok::kElapsed, static_cast<int>(inner.size()), u, {}});
        any_date = true;
      } else if (inner.starts_with("$")) {
        // A currency or locale tag: "[$USD-409]" shows "USD", "[$-409]" nothing.
        const std::size_t dash = inner.find('-');
        // For "$USD-409" the dash is at 4, so three characters from position 1 are kept; for
        // "$-409" it is at 1, so none are.
        literal(inner.substr(1, dash == std::string_view::npos ? inner.size() - 1 : dash - 1));
      }
      i = end + 1;
    } else if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') {
      std::size_t j = i;
      while (j < code.size() && Lower(code[j]) == l) ++j;
      const int width = static_cast<int>(j - i);
      // An "m" starts out as a month; the pass after this loop turns it into minutes where its
      // neighbours call for that.
      Tok kind = l == 'y' ? Tok::kYear
                 : l == 'm' ? Tok::kMonth
                 : l == 'd' ? Tok::kDay
                 : l == 'h' ? Tok::kHour
                            : Tok::kSecond;
      out.push_back({kind, width, 0, {}});
      any_date = true;
      i = j;
    } else if (code.substr(i, 5) == "AM/PM" || code.substr(i, 5) == "am/pm") {
      // The marker is matched as a whole, or its "M" would be read as a month. Lower-case markers
      // are stored, and so shown, in upper case.
      out.push_back({Tok::kAmPm, 0, 0, "AM/PM"});
      i += 5;
    } else if (code.substr(i, 3) == "A/P" || code.substr(i, 3) == "a/p") {
      out.push_back({Tok::kAmPm, 0, 0, "A/P"});
      i += 3;
    } else if (c == '.' && i + 1 < code.size() && code[i + 1] == '0' && !out.empty() &&
               (out.back().kind == Tok::kSecond ||
                (out.back().kind == Tok::kElapsed && out.back().unit == 's'))) {
      std::size_t j = i + 1;
      while (j < code.size() && code[j] == '0') ++j;
      // Reached right after a seconds token; elsewhere ".0" falls through to the digit placeholder
      // test and the code is refused. "ss.000" gives width 3.
      out.push_back({Tok::kFrac, static_cast<int>(j - i - 1), 0, {}});
      i = j;
    } else if (c == '0' || c == '#' || c == '?' || c == '%' || c == '@' || l == 'e' ||
               l == 'g' || l == 'b' || l == 'n') {
      // Digit placeholders, percent, text, scientific, "General", Buddhist years or other
      // letters this subset does not show.
      return false;
    } else {
      literal(code.substr(i, 1));
      ++i;
    }
  }
  // "m" means minutes right after an hour or right before a second.
  int previous = -1;
  // Neighbours are looked up past literals, so the colon in "h:mm" does not hide the hour. In "d/m
  // h:mm" the first "m" stands between a day and an hour and stays a month, while the second
  // follows the hour and becomes minutes.
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (out[k].kind == Tok::kLiteral) continue;
    if (out[k].kind == Tok::kMonth && out[k].width <= 2) {
      bool after_hour = previous >= 0 && (out[previous].kind == Tok::kHour ||
                                          (out[previous].kind == Tok::kElapsed &&
                                           out[previous].unit == 'h'));
      bool before_second = false;
      for (std::size_t n = k + 1; n < out.size(); ++n) {
        if (out[n].kind == Tok::kLiteral) continue;
        before_second = out[n].kind == Tok::kSecond ||
                        (out[n].kind == Tok::kElapsed && out[n].unit == 's');
        break;
      }
      if (after_hour || before_second) out[k].kind = Tok::kMinute;
    }
    previous = static_cast<int>(k);
  }
  // A code of literals alone, or an empty one, has no date token and is refused, which sends the
  // value to FormatGeneral.
  return any_date;
}

// Civil date of days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
  // lengths follow one pattern.
  z += 719468;
  // An era is 400 years, or 146097 days; the adjustment for negative z makes the division round
  // down instead of towards zero.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, in groups of five that span 153 days. For 1970-01-01 doy is 306
  // and mp is 10, which gives day 1 and month 1.
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next civil year.
  y = static_cast<int>(year + (m <= 2 ? 1 : 0));
}

// The width is a minimum and longer numbers stay whole: 5 at width 2 gives "05", 36 at width 1
// gives "36". Expects v >= 0, since the zeros go in front of a minus sign.
std::string Pad(std::int64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

std::string FormatDate(double value, const std::vector<Token>& tokens, bool date1904) {
  // Both settings are gathered before output because they affect tokens standing earlier in the
  // code: an AM/PM at the end changes the hour at the start.
  int frac_digits = 0;
  bool twelve_hour = false;
  for (const auto& t : tokens) {
    // Fractions stop at milliseconds, and the widest one in the code sets the rounding for the
    // whole value.
    if (t.kind == Tok::kFrac) frac_digits = std::max(frac_digits, std::min(t.width, 3));
    if (t.kind == Tok::kAmPm) twelve_hour = true;
  }
  std::int64_t scale = 1;
  for (int i = 0; i < frac_digits; ++i) scale *= 10;
  // Rounded once to the smallest unit shown, so 0.99999999 of a day reads as the next day.
  const auto units = static_cast<std::int64_t>(std::llround(value * 86400.0 * static_cast<double>(scale)));
  // Splitting after the rounding lets a carry run through seconds, minutes, hours and the date
  // together.
  const std::int64_t seconds = units / scale;
  const std::int64_t fraction = units % scale;
  const std::int64_t days = seconds / 86400;
  const std::int64_t tod = seconds % 86400;
  int y = 0, mo = 0, d = 0, weekday = 0;
  if (date1904) {
    CivilFromDays(days - 24107, y, mo, d);  // 1904-01-01 is day 0
    // 1904-01-01 was a Friday, index 5.
    weekday = static_cast<int>((days + 5) % 7);
  } else if (days == 0) {
    y = 1900, mo = 1, d = 0;  // the spreadsheet's "1900-01-00"
    weekday = 6;
  } else if (days == 60) {
    y = 1900, mo = 2, d = 29;  // the day the 1900 system counts although it never was
    weekday = 3;
  } else {
    // Days 1 to 59 come before the extra 1900-02-29 and need one day added: day 1 becomes -25567,
    // which is 1900-01-01, while day 61 becomes -25508, which is 1900-03-01.
    CivilFromDays(days - 25569 + (days < 60 ? 1 : 0), y, mo, d);  // 1899-12-30 is day 0
    // Keeps the spreadsheet's unbroken week count, extra day included, so the names match the real
    // calendar from day 61 on. 45352 gives 5, a Friday.
    weekday = static_cast<int>((days + 6) % 7);
  }
  const int hour = static_cast<int>(tod / 3600);
  const int minute = static_cast<int>(tod / 60 % 60);
  const int second = static_cast<int>(tod % 60);
  std::string out;
  for (const auto& t : tokens) {
    switch (t.kind) {
      case Tok::kLiteral:
        out += t.text;
        break;
      case Tok::kYear:
        out += t.width <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
        break;
      case Tok::kMonth:
        if (t.width <= 2) {
          out += Pad(mo, t.width);
        } else if (t.width == 3) {
          out += std::string(kMonthNames[mo - 1]).substr(0, 3);
        } else if (t.width == 4) {
          out += kMonthNames[mo - 1];
        } else {
          // Five or more letters show the month's initial, so "mmmmm" gives "M" for March.
          out += kMonthNames[mo - 1][0];
        }
        break;
      case Tok::kMinute:
        out += Pad(minute, std::min(t.width, 2));
        break;
      case Tok::kDay:
        if (t.width <= 2) {
          out += Pad(d, t.width);
        } else if (t.width == 3) {
          out += std::string(kDayNames[weekday]).substr(0, 3);
        } else {
          out += kDayNames[weekday];
        }
        break;
      case Tok::kHour: {
        int h = hour;
        // Hours 0 and 12 both show as 12, and 18 shows as 6. The AM/PM branch tests the untouched
        // 24-hour value.
        if (twelve_hour) h = h % 12 == 0 ? 12 : h % 12;
        out += Pad(h, std::min(t.width, 2));
        break;
      }
      case Tok::kSecond:
        out += Pad(second, std::min(t.width, 2));
        break;
      case Tok::kAmPm:
        if (t.text == "A/P") {
          out += hour < 12 ? "A" : "P";
        } else {
          out += hour < 12 ? "AM" : "PM";
        }
        break;
      case Tok::kElapsed: {
        // Counts from the whole value, days included, and does not wrap: 1.5 days is 129600
        // seconds, which "[h]" shows as 36.
        const std::int64_t total = t.unit == 'h' ? seconds / 3600
                                   : t.unit == 'm' ? seconds / 60
                                                   : seconds;
        out += Pad(total, t.width);
        break;
      }
      case Tok::kFrac: {
        // Padding first keeps leading zeros, so 5 ms reads "005". A shorter fraction token is cut
        // from these digits, not rounded again.
        std::string f = Pad(fraction, frac_digits);
        out += "." + f.substr(0, static_cast<std::size_t>(std::min(t.width, frac_digits)));
        break;
      }
    }
  }
  return out;
}

}  // namespace

// The views point at string literals and stay valid for the life of the program. Number codes are
// listed too; Tokenize refuses them, so their values show as General.
std::string_view BuiltinFormatCode(int id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/??";
    // The locale's short date: one form for every locale, the one the import asks for.
    case 14: return "yyyy-mm-dd";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "yyyy-mm-dd h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    // The two letter runs become separate tokens, so "mm" is directly followed by seconds and is
    // read as minutes.
    case 47: return "mmss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return "";
  }
}

std::string FormatGeneral(double value) {
  if (std::isnan(value) || std::isinf(value)) return "";
  // Catches negative zero too, which "%.0f" would print as "-0".
  if (value == 0) return "0";
  // Below 1e21 a whole number has at most 21 digits, which fits the buffer with its sign. Larger
  // ones have exponent 21 or more, where Compose uses scientific form.
  if (value == std::trunc(value) && std::fabs(value) < 1e21) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", value);
    return buf;
  }
  std::string digits;
  int exponent = 0;
  Decompose(std::fabs(value), 0, digits, exponent);
  // Rounds again from the value itself: 0.1 + 0.2 needs 17 digits, and at 15 it becomes "3" with
  // exponent -1, shown as "0.3".
  if (digits.size() > 15) Decompose(std::fabs(value), 15, digits, exponent);
  return Compose(value < 0, digits, exponent);
}

std::string FormatNumber(double value, std::string_view code, bool date1904) {
  std::vector<Token> tokens;
  // The finite test is needed for NaN, which passes both range comparisons. Tokens left over from
  // a refused code are not used.
  if (!std::isfinite(value) || value < 0 || value > kMaxDateSerial ||
      !Tokenize(FirstSection(code), tokens)) {
    return FormatGeneral(value);
  }
  return FormatDate(value, tokens, date1904);
}

}  // namespace norvessa::xlsx
