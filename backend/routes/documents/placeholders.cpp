/*
 * Fills the bracketed keys of a document body with the values of one issue. The context is an
 * array whose positions match the key list, and the resolver walks the body once, using the
 * position of the matched key to pick the value. Dates are read by strict parsers that give
 * nothing for a form they do not know; the formatting functions turn that into an unchanged or an
 * empty text.
 */
#include "routes/documents/placeholders.h"

#include <chrono>
#include <optional>

#include "core/helpers/timestamps.h"

namespace norvessa::routes::documents {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of `n` digits at `at`, or nothing when one of them is not a digit.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t n) {
  // Tested before any reading, so a text that ends early gives nothing instead of being read past
  // its end.
  if (at + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "YYYY-MM-DD" at the start of the text, a day that exists.
std::optional<std::chrono::year_month_day> DayAtStart(std::string_view text) {
  // The length test must stay first: it makes the indexes 4 and 7 valid.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto y = Digits(text, 0, 4);
  auto m = Digits(text, 5, 2);
  auto d = Digits(text, 8, 2);
  if (!y || !m || !d) return std::nullopt;
  std::chrono::year_month_day day{std::chrono::year(*y), std::chrono::month(*m),
                                  std::chrono::day(*d)};
  // Digits alone would let 2026-02-30 through; ok() refuses it.
  if (!day.ok()) return std::nullopt;
  return day;
}

std::optional<std::chrono::year_month_day> CalendarDay(std::string_view text) {
  // The exact length tells a plain day from an instant, which also starts with a valid day.
  if (text.size() != 10) return std::nullopt;
  return DayAtStart(text);
}

// "THH:MM:SS" at `at`, a time of day that exists.
bool TimeAt(std::string_view text, std::size_t at) {
  // The "T" and the eight characters of the time take nine places, so from 10 the time ends just
  // before index 19. That is where both callers read on.
  if (text.size() < at + 9 || text[at] != 'T' || text[at + 3] != ':' || text[at + 6] != ':') {
    return false;
  }
  auto h = Digits(text, at + 1, 2);
  auto mi = Digits(text, at + 4, 2);
  auto s = Digits(text, at + 7, 2);
  return h && mi && s && *h < 24 && *mi < 60 && *s < 60;
}

// The stored form: "YYYY-MM-DDTHH:MM:SS.mmmZ".
bool IsStoredInstant(std::string_view text) {
  return text.size() == 24 && DayAtStart(text) && TimeAt(text, 10) && text[19] == '.' &&
         Digits(text, 20, 3) && text[23] == 'Z';
}

// RFC 3339: a day, a time, optional decimals, then "Z" or a "+HH:MM" / "-HH:MM" offset.
bool IsRFC3339(std::string_view text) {
  if (!DayAtStart(text) || !TimeAt(text, 10)) return false;
  std::size_t i = 19;
  if (i < text.size() && text[i] == '.') {
    // Marks where the decimals begin, so a dot with no digit after it is refused.
    const std::size_t first = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == first) return false;
  }
  if (i < text.size() && text[i] == 'Z') return i + 1 == text.size();
  // Exactly six characters must be left for the offset, which also makes the indexes up to i + 5
  // valid. A text that stops after its seconds has no zone and is refused here.
  if (i + 6 != text.size() || (text[i] != '+' && text[i] != '-') || text[i + 3] != ':') {
    return false;
  }
  auto oh = Digits(text, i + 1, 2);
  auto om = Digits(text, i + 4, 2);
  return oh && om && *oh < 24 && *om < 60;
}

bool HasNonBlank(const std::optional<std::string>& text) {
  if (!text) return false;
  for (char c : *text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return true;
  }
  return false;
}

}  // namespace

std::string formatDocumentDate(std::string_view text) {
  if (text.empty()) return "";
  if (!CalendarDay(text) && !IsStoredInstant(text) && !IsRFC3339(text)) return std::string(text);
  // Every accepted form starts with its day as the text states it, zone and all.
  std::string out;
  out.reserve(10);
  // The text has passed a full check, so fixed positions are enough: "2026-03-05" gives "05", "03"
  // and "2026", joined as "05/03/2026".
  out.append(text.substr(8, 2)).append("/").append(text.substr(5, 2)).append("/");
  out.append(text.substr(0, 4));
  return out;
}

std::string restDays(const std::optional<std::string>& start,
                     const std::optional<std::string>& end) {
  if (!start || !end) return "";
  auto first = CalendarDay(*start);
  auto last = CalendarDay(*end);
  if (!first || !last) return "";
  // Counting through sys_days gets month ends right: 2026-02-27 to 2026-03-02 is 3 days apart,
  // plus 1 for the first day, so 4. An end one day before its start gives 0 and is refused below
  // with the other reversed ranges.
  const auto days = (std::chrono::sys_days(*last) - std::chrono::sys_days(*first)).count() + 1;
  if (days < 1) return "";
  return std::to_string(days);
}

std::string firstNonEmptyDocumentString(const std::optional<std::string>& first,
                                        const std::optional<std::string>& second) {
  if (HasNonBlank(first)) return *first;
  if (HasNonBlank(second)) return *second;
  return "";
}

PlaceholderContext buildPlaceholderContext(std::string_view issue_date,
                                           const models::Patient& patient,
                                           const models::Practitioner& practitioner,
                                           const PlaceholderValues& values,
                                           const CabinetDetails& cabinet, const Clock& clock) {
  // An absent value becomes "", so its key vanishes from the printed text.
  const auto text = [](const std::optional<std::string>& v) { return v.value_or(""); };
  // These entries are matched to the keys by position alone. Two of them swapped would still
  // compile and print each value under the other's key, so a change to the key list has to be made
  // here at the same place.
  return PlaceholderContext{
      patient.FirstName,
      text(patient.LastName),
      formatDocumentDate(text(patient.DateOfBirth)),
      helpers::ResolveAge(patient.Age, patient.DateOfBirth, clock),
      text(patient.Address),
      text(patient.NationalID),
      formatDocumentDate(issue_date),
      practitioner.FullName,
      firstNonEmptyDocumentString(practitioner.Title, practitioner.Specialty),
      text(practitioner.OrdreNumber),
      cabinet.name,
      cabinet.address,
      text(values.motif),
      text(values.diagnosis),
      text(values.plan),
      formatDocumentDate(text(values.rest_start_date)),
      formatDocumentDate(text(values.rest_end_date)),
      restDays(values.rest_start_date, values.rest_end_date),
      text(values.referral_to),
      text(values.referral_reason),
      text(values.custom1),
      text(values.custom2),
  };
}

std::string ResolvePlaceholders(std::string_view body, const PlaceholderContext& context) {
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    bool replaced = false;
    if (body[i] == '[') {
      for (std::size_t k = 0; k < helpers::kDocumentPlaceholderKeys.size(); ++k) {
        const std::string_view key = helpers::kDocumentPlaceholderKeys[k];
        // substr stops at the end of the body, so a key cut off there compares unequal and is
        // copied as plain text.
        if (body.substr(i, key.size()) == key) {
          // The value goes to out while i moves on in body, so a motif that contains "[DATE]"
          // keeps it as written.
          out += context[k];
          i += key.size();
          replaced = true;
          break;
        }
      }
    }
    // Copies one byte, also when a "[" starts no key. In "[[DATE]]" the first bracket is copied
    // and the key matches at the next position.
    if (!replaced) out += body[i++];
  }
  return out;
}

}  // namespace norvessa::routes::documents
