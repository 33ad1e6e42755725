#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/helpers/timestamps.h"

namespace norvessa::helpers {

// Kind digits of record numbers.
inline constexpr int kRecordKindPrescription = 1;
inline constexpr int kRecordKindDocument = 2;
inline constexpr int kRecordKindLabRequest = 3;
inline constexpr int kRecordKindPayment = 9;

// A new version-7 UUID, 36 lower-case characters. A failure of the system's random source
// ends the program.
std::string GenerateUUID();

// The kind digit, the digit 8, the year and the sequence number padded to at least seven
// digits, e.g. 9820250000001 for the first payment of 2025. The caller counts the kind's
// records of the year (in its write transaction) and passes the count plus one.
std::string GenerateRecordNumber(int kind, int year, std::int64_t sequence);

// The local calendar year of the clock's now, and its instants: from local midnight of
// 1 January to local midnight of the next 1 January. A yearly number takes its year here
// and counts the records whose stored UTC `created_at` lies in `bounds`, so a record made
// in the first hours of a local year is counted in the year its number bears.
struct LocalYear {
  int year = 0;
  InstantRange bounds;
};
Result<LocalYear> LocalYearBounds(const Clock& clock);

// The next yearly number of a kind, drawn on one reading of `clock`: the local year of that
// instant, `count` asked for the kind's records created within the year's bounds (on the
// caller's write transaction), and the instant itself as the new record's `created_at`, so
// that the number's year and the year its record is counted in can never differ.
struct YearlyNumber {
  std::string number;
  std::string created_at;
};
using YearCount = std::function<Result<std::int64_t>(const InstantRange& year)>;
Result<YearlyNumber> NextYearlyNumber(int kind, const Clock& clock, const YearCount& count);

}  // namespace norvessa::helpers
