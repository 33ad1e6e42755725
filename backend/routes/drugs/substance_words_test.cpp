// Reading drug names as the nomenclature writes them, and matching them to the thesaurus's
// names by their words (no database).

#include "routes/drugs/substance_words.h"

#include <gtest/gtest.h>

#include "routes/drugs/reference_data.h"

namespace norvessa::routes::drugs {
namespace {

using Strings = std::vector<std::string>;

// The expected lists are compared as vectors, so the words must come out in the order of the text
// and not sorted. A part can leave words in `all` and none in `core`: "CHLORHYDRATE DE" loses DE
// as a linking word and keeps CHLORHYDRATE, a salt word, in `all` alone.
TEST(ReadPartTest, WordsOfEachReading) {
  const struct {
    const char* part;
    PartReading reading;
    Strings all, core;
  } cases[] = {
      {"AMOXICILLINE** (SOUS FORME TRIHYDRATEE)", PartReading::kWithoutBrackets,
       {"AMOXICILLINE"}, {"AMOXICILLINE"}},
      {"ENALAPRIL ( SOUS FORME DE MALEATE)**", PartReading::kWithBrackets, {"ENALAPRIL"},
       {"ENALAPRIL"}},
      {"dinitrate d’isosorbide", PartReading::kWithoutBrackets, {"DINITRATE", "ISOSORBIDE"},
       {"ISOSORBIDE"}},
      {"VALPROATE DE SODIUM", PartReading::kWithoutBrackets, {"VALPROATE", "SODIUM"},
       {"VALPROATE"}},
      {"PERINDOPRIL TER-BUTYLAMINE", PartReading::kWithoutBrackets,
       {"PERINDOPRIL", "TER", "BUTYLAMINE"}, {"PERINDOPRIL"}},
      {"L-ASPARAGINASE", PartReading::kWithoutBrackets, {"ASPARAGINASE"}, {"ASPARAGINASE"}},
      {"ACTINOMYCINE D (OU DACTINOMYCINE)", PartReading::kWithBrackets,
       {"ACTINOMYCINE", "D", "OU", "DACTINOMYCINE"}, {"ACTINOMYCINE", "D", "OU", "DACTINOMYCINE"}},
      {"FER FERREUX SOUS FORME DE SULFATE FERREUX", PartReading::kWithoutBrackets,
       {"FER", "FERREUX"}, {"FER", "FERREUX"}},
      {"SULFATE FERREUX EXPRIME EN FER FERREUX", PartReading::kExpressedAs, {"FER", "FERREUX"},
       {"FER", "FERREUX"}},
      {"CHLORHYDRATE DE", PartReading::kWithoutBrackets, {"CHLORHYDRATE"}, {}},
      {"**", PartReading::kWithoutBrackets, {}, {}},
      {"", PartReading::kWithoutBrackets, {}, {}},
  };
  for (const auto& c : cases) {
    // Joining is off here because the lists name single words; with it on, "VALPROATE DE SODIUM"
    // could also yield a joined neighbour and the comparison would fail.
    auto words = ReadPart(c.part, c.reading, /*joined=*/false);
    // Stops the test before an empty optional is dereferenced. It also pins that "**" and "" give
    // a value with two empty lists, which is a different answer from nullopt.
    ASSERT_TRUE(words) << c.part;
    EXPECT_EQ(words->all, c.all) << c.part;
    EXPECT_EQ(words->core, c.core) << c.part;
  }
  // Without an expressed-as text this reading has nothing to read, so the caller gets nullopt and
  // can go on to another reading.
  EXPECT_FALSE(ReadPart("AMLODIPINE", PartReading::kExpressedAs));
  // Neighbours joined: a name the nomenclature writes in two words.
  auto joined = ReadPart("BENZATHINE BENZYL PENICILLINE", PartReading::kWithoutBrackets);
  ASSERT_TRUE(joined);
  // BENZATHINE is a salt word and stays out of `core`, also as the left half of a joined word. The
  // joined form comes after the single words and does not replace them.
  EXPECT_EQ(joined->core, (Strings{"BENZYL", "PENICILLINE", "BENZYLPENICILLINE"}));
}

// The length limit is what separates the cases: BAS has three letters and stays, AINS has four and
// becomes AIN. CHEVAU is no real singular, which does no harm as long as both sides of a
// comparison are cut the same way.
TEST(SingularTest, DropsAFinalSOrXOfLongerWords) {
  EXPECT_EQ(Singular({"PENICILLINES", "A", "AINS", "CHEVAUX", "BAS"}),
            (Strings{"PENICILLINE", "A", "AIN", "CHEVAU", "BAS"}));
  // Three words go in and two come out: the second ISOSORBIDE is dropped, and sorting puts
  // DINITRATE first, so the order in which a name was written no longer counts.
  EXPECT_EQ(WordsKey({"ISOSORBIDE", "DINITRATE", "ISOSORBIDE"}), "DINITRATE ISOSORBIDE");
}

// A small thesaurus written as the official one is: names in lower case with accents, salts
// in brackets, a salt named before its base, a class named like a substance.
SubstanceReference Thesaurus() {
  // The arguments are the substances with their classes, the pairs, and a list of class names. The
  // cases below lean on the gaps: LITHIUM stands in a pair and in no substance row, "insuline" is
  // a substance without a class and also a class name, and "pioglitazone" has neither class nor
  // pair.
  return BuildSubstanceReference(
      {
          {"amoxicilline", {"pénicillines"}},
          {"benzylpenicilline", {"pénicillines"}},
          {"dinitrate d'isosorbide", {"dérivés nitrés et apparentés"}},
          {"isosorbide", {"dérivés nitrés et apparentés"}},
          {"acide valproique", {"valproïque (acide) et, par extrapolation, valpromide"}},
          {"hydroxyzine", {"médicaments atropiniques"}},
          {"perindopril", {"inhibiteurs de l'enzyme de conversion"}},
          {"perindopril tert-butylamine", {"médicaments abaissant la pression artérielle"}},
          {"potassium", {"hyperkaliémiants"}},
          {"sodium (citrate de)", {"citrates"}},
          {"sodium (bicarbonate de)", {"alcalinisants urinaires"}},
          {"sodium (chlorure de)", {}},
          {"vitamine d", {"vitamine D"}},
          {"insuline", {}},
          {"pioglitazone", {}},
      },
      {{"LITHIUM", "substance", "ANTI-INFLAMMATOIRES NON STÉROÏDIENS", "class", "CI", "x"}},
      {"pénicillines", "insuline"});
}

// PERINDOPRIL TER-BUTYLAMINE shows the pooling of names: its core is PERINDOPRIL, and without salt
// words both thesaurus names come down to that word, so they share one entry and the answer holds
// the classes of both.
TEST(MatchDCIPartTest, ReadsTheCatalogueAsItIsWritten) {
  const SubstanceReference thesaurus = Thesaurus();
  const struct {
    const char* why;
    const char* part;
    Strings classes;
    // Kept apart from `classes` because an empty class list does not mean unknown. LITHIUM
    // CARBONATE has no class but is recognised through a pair, while CHLORURE DE SODIUM is in the
    // thesaurus and still not recognised, having neither class nor pair.
    bool recognised;
  } cases[] = {
      {"exact name", "AMOXICILLINE", {"pénicillines"}, true},
      {"the marker ** at the end", "AMOXICILLINE**", {"pénicillines"}, true},
      {"the marker and a bracketed form", "AMOXICILLINE** (SOUS FORME TRIHYDRATEE)",
       {"pénicillines"}, true},
      {"a salt word before the base", "BENZATHINE BENZYLPENICILLINE", {"pénicillines"}, true},
      {"the base in two words", "BENZATHINE BENZYL PENICILLINE", {"pénicillines"}, true},
      {"reversed word order", "ISOSORBIDE DINITRATE", {"dérivés nitrés et apparentés"}, true},
      {"a salt missing from the normal form", "HYDROXYZINE DICHLORHYDRATE",
       {"médicaments atropiniques"}, true},
      {"an acid written as its salt", "VALPROATE DE SODIUM",
       {"valproïque (acide) et, par extrapolation, valpromide"}, true},
      {"a salt the thesaurus spells otherwise: the base's classes",
       "PERINDOPRIL TER-BUTYLAMINE",
       {"inhibiteurs de l'enzyme de conversion", "médicaments abaissant la pression artérielle"},
       true},
      {"a salt named in the thesaurus's brackets", "SODIUM CITRATE", {"citrates"}, true},
      {"the thesaurus's salt without a class", "CHLORURE DE SODIUM", {}, false},
      {"a salt alone is no substance", "SEL DE POTASSIUM", {}, false},
      {"a lone letter is a word of its own", "VITAMINE E", {}, false},
      {"a class named like the substance", "INSULINE HUMAINE ISOPHANE", {"insuline"}, true},
      {"a typo in the expressed-as text: the words before it",
       "PIOGLITAZONE CHLORHYDRATE EXPRIME EN PIOGLITAZONNE", {}, false},
      {"a substance some pair names", "LITHIUM CARBONATE", {}, true},
      {"only salt words", "CHLORHYDRATE MONOHYDRATE", {}, false},
      {"only markers", "**", {}, false},
      {"empty", "", {}, false},
  };
  for (const auto& c : cases) {
    PartMatch m = MatchDCIPart(c.part, thesaurus);
    // An ordered comparison, so a case with two classes also fixes the order in which they are
    // returned.
    EXPECT_EQ(m.classes, c.classes) << c.why << ": " << c.part;
    EXPECT_EQ(m.recognised, c.recognised) << c.why << ": " << c.part;
  }
  // A pair substance found by its words is keyed as the pairs store it.
  PartMatch lithium = MatchDCIPart("LITHIUM CARBONATE", thesaurus);
  // Searches for the key instead of comparing the whole list, so other keys may stand beside it.
  // What matters is that CARBONATE is gone, since the pair is stored under LITHIUM alone.
  EXPECT_NE(std::find(lithium.keys.begin(), lithium.keys.end(), "LITHIUM"), lithium.keys.end());
}

TEST(MatchDCIPartTest, TheExactLookUpKeepsItsAnswer) {
  // "PERINDOPRIL TERT-BUTYLAMINE" is a name of its own: the exact look-up finds it and the
  // words do not add the base's classes to it.
  PartMatch m = MatchDCIPart("perindopril tert-butylamine", Thesaurus());
  // One letter makes the difference: "TER-BUTYLAMINE" misses the exact name and gets two classes
  // by its words, while this spelling hits it and gets one.
  EXPECT_EQ(m.classes, (Strings{"médicaments abaissant la pression artérielle"}));
}

}  // namespace
}  // namespace norvessa::routes::drugs
