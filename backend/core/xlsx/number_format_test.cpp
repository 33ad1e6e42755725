/*
 * Checks FormatGeneral and FormatNumber against tables of values and expected texts. Each table is
 * walked by one loop that prints the input on a mismatch, so a failing entry can be told from the
 * others. The cases sit mostly at edges: rounding to 15 digits, the switch to scientific form, the
 * first days of both date systems, and codes that fall back to General.
 */
#include "core/xlsx/number_format.h"

#include <gtest/gtest.h>

namespace norvessa::xlsx {
namespace {

struct GeneralCase {
  double value;
  const char* shown;
};

TEST(FormatGeneral, IntegersInFullOtherValuesShortestWithinFifteenDigits) {
  const GeneralCase cases[] = {
      {0, "0"},
      {42, "42"},
      {-7, "-7"},
      {555123456, "555123456"},
      {1e15, "1000000000000000"},
      {72.5, "72.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {123456789.123456789, "123456789.123457"},
      {0.0001, "0.0001"},
      {1e-12, "1E-12"},
      {-2.5e22, "-2.5E+22"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGeneral(c.value), c.shown) << c.value;
}

// The code is an owned string, so results of BuiltinFormatCode, which are views, are converted
// explicitly in the table.
struct FormatCase {
  double value;
  std::string code;
  bool date1904;
  const char* shown;
};

TEST(FormatNumber, DatesAndTimesOfTheSubsetAndGeneralForTheRest) {
  // The same date lies 1462 days lower in the 1904 system, hence 45352 - 1462. Times are written
  // as fractions of a day: (9 * 60 + 5) / 1440.0 is 9:05.
  const FormatCase cases[] = {
      {45352, "yyyy-mm-dd", false, "2024-03-01"},
      {45352.75, "yyyy-mm-dd", false, "2024-03-01"},
      {45352, std::string(BuiltinFormatCode(14)), false, "2024-03-01"},
      {45352 - 1462, "yyyy-mm-dd", true, "2024-03-01"},
      {0, "yyyy-mm-dd", true, "1904-01-01"},
      {1, "yyyy-mm-dd", false, "1900-01-01"},
      {60, "yyyy-mm-dd", false, "1900-02-29"},
      {61, "yyyy-mm-dd", false, "1900-03-01"},
      {45352, "d-mmm-yy", false, "1-Mar-24"},
      {45352, "dddd, mmmm d, yyyy", false, "Friday, March 1, 2024"},
      {45352, "[$-409]mm/dd/yyyy;@", false, "03/01/2024"},
      {45352, "\"Le \"dd\\/mm", false, "Le 01/03"},
      {(9 * 60 + 5) / 1440.0, "h:mm", false, "9:05"},
      {(9 * 60 + 5) / 1440.0, std::string(BuiltinFormatCode(20)), false, "9:05"},
      {0.75, "h:mm AM/PM", false, "6:00 PM"},
      {0.0, "hh:mm A/P", false, "12:00 A"},
      {1.5, "[h]:mm:ss", false, "36:00:00"},
      {5 / 1440.0, "mm:ss", false, "05:00"},
      {0.5 + 0.123 / 86400, "hh:mm:ss.000", false, "12:00:00.123"},
      {45352.99999999, "yyyy-mm-dd hh:mm", false, "2024-03-02 00:00"},
      {45352.5, std::string(BuiltinFormatCode(22)), false, "2024-03-01 12:00"},
      // Outside the subset, or not a date: shown as General.
      {72.5, "0.00", false, "72.5"},
      {0.25, "0%", false, "0.25"},
      {-1, "yyyy-mm-dd", false, "-1"},
      {1e9, "yyyy-mm-dd", false, "1000000000"},
      {12, "General", false, "12"},
      {12, "", false, "12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatNumber(c.value, c.code, c.date1904), c.shown) << c.value << " " << c.code;
  }
}

}  // namespace
}  // namespace norvessa::xlsx
