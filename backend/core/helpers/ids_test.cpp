#include "core/helpers/ids.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace norvessa::helpers {
namespace {

TEST(GenerateRecordNumber, KindEightYearAndPaddedSequence) {
  struct Case {
    int kind;
    int year;
    std::int64_t sequence;
    const char* want;
  };
  const Case cases[] = {
      {kRecordKindPayment, 2025, 1, "9820250000001"},
      {kRecordKindDocument, 2025, 42, "2820250000042"},
      {kRecordKindPrescription, 2026, 9999999, "1820269999999"},
      {kRecordKindLabRequest, 2025, 10000000, "38202510000000"},  // grows past 13 digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GenerateRecordNumber(c.kind, c.year, c.sequence), c.want) << c.want;
  }
  EXPECT_EQ(GenerateRecordNumber(2, 2025, 42).size(), 13u);
}

TEST(GenerateUUID, Version7LowerCaseAndDistinct) {
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = GenerateUUID();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace norvessa::helpers
