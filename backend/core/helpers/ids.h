#pragma once

#include <cstdint>
#include <string>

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

}  // namespace norvessa::helpers
