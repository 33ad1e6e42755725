// The matching of DCI texts to substances and classes, on its own (no database).

#include "routes/drugs/reference_data.h"

#include <gtest/gtest.h>

namespace norvessa::routes::drugs {
namespace {

// Accented and unaccented spellings fold to one key, and both "EXPRIME EN" and the misspelt
// "EXPERIME EN" lead to the substance named after them. Where a reduction would leave nothing, the
// text stays: "BASE" keeps its salt word, and "EXPRIME EN " with no substance behind it loses only
// its trailing space. Text in parentheses survives this step.
TEST(NormalizeDCIPartTest, FoldsReducesToTheExpressedSubstanceAndDropsSalts) {
  const struct {
    const char* part;
    const char* want;
  } cases[] = {
      {"AMLODIPINE BESILATE EXPRIME EN AMLODIPINE", "AMLODIPINE"},
      {"amlodipine bésilate exprimé en amlodipine", "AMLODIPINE"},
      {"ABACAVIR SULFATE EXPERIME EN ABACAVIR", "ABACAVIR"},
      {"CHLORHYDRATE DE METFORMINE", "METFORMINE"},
      {"BASE", "BASE"},
      {"  héparine   sodique ", "HEPARINE"},
      {"DALTEPARINE SODIQUE", "DALTEPARINE"},
      {"ENOXAPARINE SODIQUE (HEPARINE A BAS POIDS MOLECULAIRE HBPM)",
       "ENOXAPARINE (HEPARINE A BAS POIDS MOLECULAIRE HBPM)"},
      {"METFORMINE CHLORHYDRATE MONOHYDRATE", "METFORMINE"},
      {"EXPRIME EN ", "EXPRIME EN"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeDCIPart(c.part), c.want) << c.part;
}

// The first key is the normal form, the second the same part without its parentheses. "(HBPM)"
// gives one key because its second form would be empty, and "IBUPROFENE" gives one because both
// forms would be equal.
TEST(NormalizeDCIPartTest, PartsAreAlsoLookedUpWithoutTheirParenthesisedText) {
  const struct {
    const char* part;
    std::vector<std::string> want;
  } cases[] = {
      {"ENOXAPARINE SODIQUE (HEPARINE A BAS POIDS MOLECULAIRE HBPM)",
       {"ENOXAPARINE (HEPARINE A BAS POIDS MOLECULAIRE HBPM)", "ENOXAPARINE"}},
      {"NADROPARINE CALCIQUE (HBPM)", {"NADROPARINE (HBPM)", "NADROPARINE"}},
      {"IBUPROFENE", {"IBUPROFENE"}},
      {"(HBPM)", {"(HBPM)"}},
      {"SODIQUE", {"SODIQUE"}},
  };
  for (const auto& c : cases) EXPECT_EQ(DCIPartKeys(c.part), c.want) << c.part;
}

// The separators treat white space differently. "+" and "/" take it on both sides, but a comma
// takes only what follows it, so "A ,B" keeps the space in "A ". Outer spaces stay too, as
// trimming is left to the normalising, and an empty text still yields one empty part.
TEST(SplitDCITest, SplitsOnPlusSlashAndComma) {
  const struct {
    const char* dci;
    std::vector<std::string> want;
  } cases[] = {
      {"AMOXICILLINE/ACIDE CLAVULANIQUE", {"AMOXICILLINE", "ACIDE CLAVULANIQUE"}},
      {"A + B, C", {"A", "B", "C"}},
      {"A ,B", {"A ", "B"}},
      {"IBUPROFENE / PSEUDOEPHEDRINE CHLORHYDRATE", {"IBUPROFENE", "PSEUDOEPHEDRINE CHLORHYDRATE"}},
      {"PARACETAMOL", {"PARACETAMOL"}},
      {"  PARACETAMOL ", {"  PARACETAMOL "}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitDCI(c.dci), c.want) << c.dci;
}

// Both heparin salts reduce to HEPARINE, so the shared "héparines" must appear once, with
// "hyperkaliémiants" added behind it.
TEST(SubstanceMapTest, NamesMeetingUnderOneKeyPoolTheirClasses) {
  SubstanceMap map = BuildSubstanceMap({
      {"piperacilline", {"pénicillines"}},
      {"pipéracilline", {"pipéracilline/tazobactam"}},
      {"heparine sodique", {"héparines"}},
      {"heparine calcique", {"héparines", "hyperkaliémiants"}},
      {"paracétamol", {}},
  });
  EXPECT_EQ(map.at("PIPERACILLINE"),
            (std::vector<std::string>{"pénicillines", "pipéracilline/tazobactam"}));
  EXPECT_EQ(map.at("HEPARINE"), (std::vector<std::string>{"héparines", "hyperkaliémiants"}));
  EXPECT_FALSE(map.contains("PARACETAMOL"));  // no class: not in the map
}

TEST(MatchInteractionClassesTest, EachSubstanceInOrderWithoutRepeats) {
  const SubstanceReference map = BuildSubstanceReference({
      {"amoxicilline", {"pénicillines"}},
      {"acide clavulanique", {"inhibiteurs des bêta-lactamases"}},
      {"enoxaparine", {"héparines", "hyperkaliémiants"}},
      {"ibuprofène", {"anti-inflammatoires non stéroïdiens", "hyperkaliémiants"}},
      {"metformine", {"biguanides"}},
  }, {}, {});
  // In "ibuprofène + énoxaparine" the first substance already brings "hyperkaliémiants", so the
  // second adds just "héparines". The long enoxaparine text matches through its key without
  // parentheses. Unknown and empty texts give an empty list, not an error.
  const struct {
    const char* dci;
    std::vector<std::string> want;
  } cases[] = {
      {"AMOXICILLINE/ACIDE CLAVULANIQUE", {"pénicillines", "inhibiteurs des bêta-lactamases"}},
      {"ENOXAPARINE SODIQUE (HEPARINE A BAS POIDS MOLECULAIRE HBPM)",
       {"héparines", "hyperkaliémiants"}},
      {"ibuprofène + énoxaparine", {"anti-inflammatoires non stéroïdiens", "hyperkaliémiants",
                                    "héparines"}},
      {"CHLORHYDRATE DE METFORMINE", {"biguanides"}},
      {"PARACETAMOL", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchInteractionClasses(c.dci, map), c.want) << c.dci;
}

// The accented letters take several bytes in UTF-8, so upper-casing byte by byte would leave "é"
// as it is.
TEST(UpperCaseTest, UnicodeUpperCasingKeepsAccents) {
  EXPECT_EQ(UpperCase("héparines (doses préventives)"), "HÉPARINES (DOSES PRÉVENTIVES)");
  EXPECT_EQ(UpperCase("anti-inflammatoires non stéroïdiens"),
            "ANTI-INFLAMMATOIRES NON STÉROÏDIENS");
}

}  // namespace
}  // namespace norvessa::routes::drugs
