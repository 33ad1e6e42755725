#include "core/helpers/names.h"

#include <gtest/gtest.h>

namespace norvessa::helpers {
namespace {

TEST(FoldName, AccentsCaseAndSpacing) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {" Élodie   Benaïssa", "ELODIE BENAISSA"},
      {"benali", "BENALI"},
      {"\tAmine\n Said  ", "AMINE SAID"},
      {"E\xCC\x81lodie", "ELODIE"},       // already decomposed
      {"Zoë\xC2\xA0Çelik", "ZOE CELIK"},  // no-break space separates words
      {"Ahmed\xE2\x80\x83"
       "Ali",
       "AHMED ALI"},   // em space
      {"ÆSØ", "ÆSØ"},  // letters without marks stay
      {"", ""},
      {"   ", ""},
      {"b\xFFz", "B\xEF\xBF\xBDZ"},  // not UTF-8: upper-cased as it is, bad byte replaced
  };
  for (const auto& c : cases) EXPECT_EQ(FoldName(c.in), c.want) << c.in;
}

TEST(SimilarNames, EditDistanceThreshold) {
  struct Case {
    std::string a;
    std::string b;
    bool want;
  };
  const Case cases[] = {
      {"", "", false},
      {"", "BENALI", false},
      {"BENALI", "", false},
      {"BENALI", "BENALI", true},
      {"BENALI", "BENALY", true},      // d 1, L 6: 0.833
      {"AMINE", "AMINA", true},        // d 1, L 5: exactly 0.8
      {"AMINE", "AMINA SAID", false},  // d 6, L 10
      {"SAMIR", "SAMIA", true},
      {"KARIM", "KAMIR", false},   // d 2, L 5: 0.6
      {"ÉLODIE", "ELODIE", true},  // counted in characters, not bytes: d 1, L 6
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimilarNames(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(SimilarNames(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

TEST(SimilarNames, NamesDifferingOnlyInAccentsFoldToTheSame) {
  EXPECT_EQ(FoldName("Hélène Dupré"), FoldName("HELENE  dupre"));
  EXPECT_TRUE(SimilarNames(FoldName("Hélène Dupré"), FoldName("helene dupre")));
}

}  // namespace
}  // namespace norvessa::helpers
