#include "core/text/fold.h"

#include <gtest/gtest.h>

namespace norvessa::text {
namespace {

TEST(SearchWords, FoldedWordsAndPhoneDigits) {
  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"brûlé", {"BRULE"}},
      {"  Ahmed   BENALI ", {"AHMED", "BENALI"}},
      {"benali Benali", {"BENALI"}},                       // a repeated word counts once
      {"0661 22 33 44", {"0661", "22", "33", "44"}},
      {"+213-661.22/33", {"2136612233"}},                  // signs of a phone go
      {"(0661)", {"0661"}},
      {"N0001", {"N0001"}},                                // letters keep the word whole
      {"أحمد", {"احمد"}},                                  // the hamza is a mark
      {"---", {"---"}},                                    // no digit: not a phone
  };
  for (const auto& c : cases) EXPECT_EQ(SearchWords(c.query), c.want) << c.query;
}

TEST(PatientSearchKey, PartsFoldedAndApart) {
  EXPECT_EQ(PatientSearchKey(" Élodie ", "Brûlé", "ab 12", "0661 22-33 44"),
            "ELODIE BRULE\x1f" "AB 12\x1f" "0661223344");
  EXPECT_EQ(PatientSearchKey("Amina", "", "", ""), "AMINA\x1f\x1f");
}

}  // namespace
}  // namespace norvessa::text
