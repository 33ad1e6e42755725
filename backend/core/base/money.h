#pragma once

// Money in whole centimes. Amounts are stored as REAL numbers of DA, but every sum and
// comparison that decides something (a status, a limit, a refund) is made on integers, so
// that 0.1 + 0.2 pays a bill of 0.3. The database applies the same rule as the SQL function
// centimes(x), which the pool registers on every connection.

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace norvessa {

// A number of centimes computed in floating point, rounded once half away from zero;
// values beyond the 64-bit range saturate and a NaN counts as 0.
inline std::int64_t RoundCentimes(double c) {
  if (std::isnan(c)) return 0;
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (c >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (c <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::llround(c));
}

// The amount in DA as centimes, by the rule above.
inline std::int64_t ToCentimes(double amount) { return RoundCentimes(amount * 100.0); }

// Sums and differences that saturate instead of overflowing: amounts come from outside
// (a custom charge takes any number), and a saturated total is still refused or shown as
// such, where an overflow would be undefined.
inline std::int64_t AddCentimes(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}
inline std::int64_t SubCentimes(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

inline double FromCentimes(std::int64_t centimes) { return static_cast<double>(centimes) / 100.0; }

// Two decimals from the integer itself ("400.00", "-0.05"), never through a double.
inline std::string FormatCentimes(std::int64_t centimes) {
  const bool negative = centimes < 0;
  // The magnitude as unsigned, so the most negative value has one too.
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(centimes) + 1 : static_cast<std::uint64_t>(centimes);
  return fmt::format("{}{}.{:02}", negative ? "-" : "", magnitude / 100, magnitude % 100);
}

}  // namespace norvessa
