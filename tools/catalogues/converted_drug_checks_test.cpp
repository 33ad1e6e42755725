// The drug checks over the converted official catalogues (written by the
// CatalogueConverterRun test): import, seeding, then the checks as a prescriber meets them
// with the nomenclature's own spellings.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/seed/seed.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/names.h"
#include "routes/drugs/services.h"

namespace norvessa::routes::drugs {
namespace {

// The converted drug files feed one test database and one drug service, built once and shared by
// the tests through static members. Each test works out what to expect from the decoded files or
// from fixed cases, then compares that with the service's answers, the matching functions or the
// stored rows. Several tests also compute what a plain key look-up would have found, as a baseline
// to print or to hold the current matching against. The reference data must be in place before the
// catalogue is imported, since the import tags drugs with classes.
std::string ReadConverted(std::string_view name) {
  auto text = ReadFile(std::string(NORVESSA_CONVERTED_CATALOGUES_DIR) + "/" + std::string(name));
  EXPECT_TRUE(text) << name << ": " << text.error().message;
  return text ? *text : std::string();
}

// Each file's text sits in a shared string captured by its decoder, so the decoders can run after
// this function has returned and more than once without reading the file again.
std::shared_ptr<ReferenceData> ConvertedReference() {
  auto drugs = std::make_shared<std::string>(ReadConverted(seed::kDrugCatalogFile));
  auto classes = std::make_shared<std::string>(ReadConverted(seed::kDrugInteractionClassesFile));
  auto substances =
      std::make_shared<std::string>(ReadConverted(seed::kDrugInteractionSubstanceClassesFile));
  auto pairs = std::make_shared<std::string>(ReadConverted(seed::kDrugInteractionPairsFile));
  return std::make_shared<ReferenceData>(ReferenceSource{
      .catalog = [drugs] { return seed::DecodeDrugCatalog(*drugs); },
      .classes = [classes] { return seed::DecodeDrugInteractionClasses(*classes); },
      .substances = [substances] { return seed::DecodeDrugInteractionSubstanceClasses(*substances); },
      .pairs = [pairs] { return seed::DecodeDrugInteractionPairs(*pairs); },
  });
}

// The converted catalogue imported and the thesaurus seeded, once for every test here.
class ConvertedDrugChecksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    // Ownership leaves the smart pointer here; TearDownTestSuite deletes the database.
    db_ = db->release();
    auto& pool = db_->pool();
    reference_ = new std::shared_ptr<ReferenceData>(ConvertedReference());
    // Classes, members and pairs are seeded ahead of ImportCatalog, and each step must succeed
    // before the next. The class memberships written at import are compared with the matching in a
    // later test.
    ASSERT_TRUE(EnsureInteractionClasses(pool, **reference_));
    ASSERT_TRUE(EnsureInteractionClassMembers(pool, **reference_));
    ASSERT_TRUE(EnsureInteractionPairs(pool, **reference_));
    service_ = new DrugService(pool, *reference_);
    auto imported = service_->ImportCatalog();
    ASSERT_TRUE(imported.success) << imported.error;
  }
  // The service was built on the database's pool and the reference data, so it goes first and the
  // database last. Deleting a null pointer does nothing, so this also works after a setup that
  // stopped early.
  static void TearDownTestSuite() {
    delete service_;
    delete reference_;
    delete db_;
  }
  // A failed query gives -1, which no real count can equal, so it is not mistaken for an empty
  // table.
  static std::int64_t Count(std::string_view sql) {
    return models::QueryOne<std::int64_t>(db_->pool(), sql).value_or(-1);
  }
  // The live catalogue drugs: uuid and DCI.
  struct DrugRow {
    static constexpr std::array<std::string_view, 2> kColumns = {"uuid", "dci"};
    std::string uuid, dci;
    // The members stand in the same order as kColumns; a new column goes into both at the same
    // position.
    auto Fields() { return models::Tie(uuid, dci); }
  };
  // Rows without a DCI are left out because there is no text to match. A failed query records a
  // failure and returns no rows, so the callers' loops simply do nothing.
  static std::vector<DrugRow> Drugs() {
    auto rows = models::QueryMany<DrugRow>(
        db_->pool(),
        "SELECT uuid, dci FROM drugs WHERE deleted_at IS NULL AND dci IS NOT NULL AND dci <> ''"
        " ORDER BY id");
    EXPECT_TRUE(rows);
    return rows.value_or(std::vector<DrugRow>{});
  }
  // The DCI must match the stored spelling exactly; when several products share it, the lowest id
  // is taken so that runs agree. An empty result stands for both no row and a failed query.
  static std::string DrugWithDCI(std::string_view dci) {
    return models::QueryOne<std::string>(
               db_->pool(),
               fmt::format("SELECT uuid FROM drugs WHERE dci = '{}' ORDER BY id LIMIT 1", dci))
        .value_or("");
  }

  static database::testing::TestDatabase* db_;
  static std::shared_ptr<ReferenceData>* reference_;
  static DrugService* service_;
};
database::testing::TestDatabase* ConvertedDrugChecksTest::db_ = nullptr;
std::shared_ptr<ReferenceData>* ConvertedDrugChecksTest::reference_ = nullptr;
DrugService* ConvertedDrugChecksTest::service_ = nullptr;

TEST_F(ConvertedDrugChecksTest, PairsTheThesaurusListsWarnWithItsLevel) {
  const struct {
    const char* candidate;  // a catalogue drug's DCI as the nomenclature writes it
    const char* other;      // a line's DCI
    const char* severity;
  } cases[] = {
      {"ISOSORBIDE DINITRATE", "SILDENAFIL", "Contre-indication"},
      {"COLCHICINE CRISTALISEE", "CLARITHROMYCINE", "Contre-indication"},
      {"HYDROXYZINE DICHLORHYDRATE", "AMIODARONE CHLORHYDRATE", "CI - ASDEC"},
      {"LITHIUM CARBONATE", "IBUPROFENE", "Association déconseillée"},
      {"VALPROATE DE SODIUM", "LAMOTRIGINE", "Association déconseillée"},
      {"PERINDOPRIL TER-BUTYLAMINE", "SPIRONOLACTONE", "Précaution d'emploi"},
      {"DABIGATRAN ETEXILATE MESILATE", "AMIODARONE", "Précaution d'emploi"},
      {"ENALAPRIL ( SOUS FORME DE MALEATE)**", "AMILORIDE", "ASDEC - PE"},
      {"TRINITRINE", "SILDENAFIL", "Contre-indication"},
  };
  for (const auto& c : cases) {
    const std::string uuid = DrugWithDCI(c.candidate);
    // An empty uuid would turn the first and third questions below into ones that name no
    // catalogue drug.
    ASSERT_FALSE(uuid.empty()) << c.candidate;
    // By the catalogue drug (its memberships), by its DCI alone, and from the other side.
    const struct {
      std::string uuid, dci;
      DrugRef other;
    } asks[] = {
        {uuid, "", {"line", std::nullopt, c.other}},
        {"", c.candidate, {"line", std::nullopt, c.other}},
        {"", c.other, {"line", uuid, std::nullopt}},
    };
    // Nine cases asked three ways make 27 calls. For TRINITRINE, the first two put it as the
    // candidate against a SILDENAFIL line; the third makes SILDENAFIL the candidate and TRINITRINE
    // the line, given by uuid.
    for (const auto& ask : asks) {
      auto env = service_->CheckDrugInteractions("new", ask.uuid, ask.dci, {ask.other});
      ASSERT_TRUE(env.success) << env.error;
      std::vector<std::string> levels;
      for (const auto& w : env.data.value_or(std::vector<DrugInteractionWarning>{})) {
        levels.push_back(w.severity);
      }
      // The expected level only has to be among the warnings, since a pair of drugs may raise
      // several. Absent data counts as an empty list and fails here.
      EXPECT_NE(std::find(levels.begin(), levels.end(), c.severity), levels.end())
          << c.candidate << " + " << c.other << " (" << ask.uuid << ask.dci << ")";
      EXPECT_TRUE(env.unrecognised.empty()) << c.candidate << " + " << c.other;
    }
  }
}

// The family is found by searching product names as text, independently of the matching under
// test, so a product the matching overlooks still enters the family and shows up as missed.
TEST_F(ConvertedDrugChecksTest, APenicillinAllergyWarnsForEveryPenicillin) {
  auto& pool = db_->pool();
  auto substances = (*reference_)->Substances();
  ASSERT_TRUE(substances);
  // The penicillin family: every product whose DCI holds the name of a substance the
  // thesaurus puts among the penicillins, spaces and markers aside.
  auto squeezed = [](std::string_view text) {
    std::string out;
    // Removing spaces and asterisks lets spellings that differ only in these compare equal: folded
    // text "ABC DEF**" becomes "ABCDEF". Both the thesaurus names and the product DCIs must go
    // through this.
    for (char c : helpers::FoldName(text)) {
      if (c != ' ' && c != '*') out.push_back(c);
    }
    return out;
  };
  std::vector<std::string> penicillins;
  auto entries = seed::DecodeDrugInteractionSubstanceClasses(
      ReadConverted(seed::kDrugInteractionSubstanceClassesFile));
  ASSERT_TRUE(entries);
  for (const auto& e : *entries) {
    // The class name is compared byte for byte, accent included, unlike the substance names, which
    // are folded.
    if (std::find(e.classes.begin(), e.classes.end(), "pénicillines") != e.classes.end()) {
      penicillins.push_back(squeezed(e.substance));
    }
  }
  ASSERT_FALSE(penicillins.empty());

  auto patient = db_->InsertPatient();
  ASSERT_TRUE(patient);
  auto class_uuid = models::QueryOne<std::string>(
      pool, "SELECT uuid FROM drug_interaction_classes WHERE name = 'pénicillines'");
  ASSERT_TRUE(class_uuid);
  // The allergy carries the class's uuid, so a product has to be linked to the class to raise the
  // warning, whatever its own substance is called.
  models::UpsertPatientAllergyParams allergy{"0190a1b2-c3d4-7e5f-8a9b-00000000a11e", *patient,
                                            "Pénicillines", std::nullopt, "severe",
                                            std::nullopt, *class_uuid};
  ASSERT_TRUE(models::Queries(pool).UpsertPatientAllergy(allergy));

  // Before: the classes the exact look-up alone gives.
  auto exact = BuildSubstanceMap(*entries);
  std::size_t family = 0, warned = 0, warned_before = 0;
  std::vector<std::string> missed;
  for (const auto& [uuid, dci] : Drugs()) {
    const std::string text = squeezed(dci);
    // One name found anywhere in the squeezed text is enough: AMPICILLINE would be found in
    // AMPICILLINESODIQUE. Products containing none of the names are not counted.
    if (std::none_of(penicillins.begin(), penicillins.end(),
                     [&](const std::string& p) { return text.find(p) != std::string::npos; })) {
      continue;
    }
    ++family;
    bool before = false;
    // A combined product has several parts and each part may give several keys. One hit on any of
    // them settles it, and the flag never goes back to false.
    for (const auto& part : SplitDCI(dci)) {
      for (const auto& key : DCIPartKeys(part)) {
        auto it = exact.find(key);
        before = before || (it != exact.end() &&
                            std::find(it->second.begin(), it->second.end(), "pénicillines") !=
                                it->second.end());
      }
    }
    warned_before += before ? 1 : 0;
    auto env = service_->CheckAllergyConflicts(*patient, uuid, "");
    ASSERT_TRUE(env.success) << env.error;
    // Missed products are collected instead of stopping at the first, so one run shows them all.
    if (env.data.empty()) {
      missed.push_back(dci);
    } else {
      ++warned;
    }
  }
  std::printf("penicillin family: %zu products; the class allergy warns for %zu (before: %zu)\n",
              family, warned, warned_before);
  // This keeps the test from passing on an empty or nearly empty family, where nothing could be
  // missed.
  EXPECT_GT(family, 300u);
  // Comparing with an empty vector makes a failure print the missed DCIs, which a check on empty()
  // would not.
  EXPECT_EQ(missed, std::vector<std::string>{});
}

// A thesaurus name that stands inside a part as whole words, where the part says what the
// substance is (qualifiers in brackets and after SOUS FORME aside).
bool StandsIn(std::string_view text, std::string_view name) {
  // The cast matters for bytes of accented letters, which may be negative as char and are then not
  // valid input for isalnum.
  auto word_byte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  // The search resumes one byte further on after a hit inside a longer word. For FER in "FERREUX
  // FER", the hit at 0 is followed by R and rejected; the hit at 8 follows a space and ends at 11,
  // the end of the text, so it counts.
  for (std::size_t at = text.find(name); at != std::string_view::npos;
       at = text.find(name, at + 1)) {
    const bool starts = at == 0 || !word_byte(text[at - 1]);
    const std::size_t end = at + name.size();
    const bool ends = end == text.size() || !word_byte(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

// For every part of every drug, a plain whole-word search decides whether it names a thesaurus
// substance; if it does, MatchDCIPart must recognise the part.
TEST_F(ConvertedDrugChecksTest, EveryPartNamingAThesaurusSubstanceMatchesOne) {
  auto reference = (*reference_)->Substances();
  ASSERT_TRUE(reference);
  auto entries = seed::DecodeDrugInteractionSubstanceClasses(
      ReadConverted(seed::kDrugInteractionSubstanceClassesFile));
  auto pairs = seed::DecodeDrugInteractionPairs(ReadConverted(seed::kDrugInteractionPairsFile));
  ASSERT_TRUE(entries && pairs);
  // Names the checks can answer for: a substance with a class, or one some pair names.
  std::set<std::string> names;
  for (const auto& e : *entries) {
    if (!e.classes.empty()) names.insert(helpers::FoldName(e.substance));
  }
  for (const auto& p : *pairs) {
    // A side whose kind is "class" names a group of substances, so it would not be expected inside
    // a drug's DCI.
    if (p.a_kind != "class") names.insert(helpers::FoldName(p.a));
    if (p.b_kind != "class") names.insert(helpers::FoldName(p.b));
  }
  // The length is in bytes after folding: a three-letter name such as FER is dropped, a
  // four-letter one stays.
  std::erase_if(names, [](const std::string& n) { return n.size() < 4; });
  const SubstanceMap exact = BuildSubstanceMap(*entries);

  // Parts that stay unmatched, and why.
  const std::map<std::string, std::string> known_misses = {
      {"FOSFOMYCINE TROMETAMOL EXPRIME EN FOSFOMYCINE",
       "trometamol is the salt here; fosfomycin has no entry in the thesaurus"},
      {"ACIDE CLAVULANIQUE SEL DE POTASSIUM EXPRIME EN ACIDE CLAVULANIQUE",
       "potassium is the salt here; clavulanic acid has no entry in the thesaurus"},
  };
  std::map<std::string, std::size_t> missed_parts, missed_before;
  std::size_t products = 0, products_before = 0;
  for (const auto& [uuid, dci] : Drugs()) {
    bool missed = false, missed_then = false;
    for (const auto& part : SplitDCI(dci)) {
      std::string text = helpers::FoldName(part);
      std::replace(text.begin(), text.end(), '*', ' ');
      // Brackets go before the cut below. In "ENALAPRIL ( SOUS FORME DE MALEATE)**", cutting first
      // would leave an opening bracket with no partner.
      text = WithoutParentheses(text);
      if (auto cut = text.find("SOUS FORME"); cut != std::string::npos) text.resize(cut);
      // A part that names no thesaurus substance has nothing to match, so it counts neither for
      // nor against.
      if (std::none_of(names.begin(), names.end(),
                       [&](const std::string& n) { return StandsIn(text, n); })) {
        continue;
      }
      const auto keys = DCIPartKeys(part);
      // The names came from two sources, substances with a class and substances in pairs, so the
      // baseline look-up has to try both.
      const bool matched_then =
          std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
            return exact.contains(k) || (*reference)->pair_substances.contains(k);
          });
      if (!matched_then) {
        missed_then = true;
        // Known misses are counted here as well; they are excused only in the check on the current
        // matching.
        ++missed_before[part];
      }
      if (!MatchDCIPart(part, **reference).recognised && !known_misses.contains(part)) {
        missed = true;
        ++missed_parts[part];
      }
    }
    // A drug counts once however many of its parts were missed, while missed_parts counts each
    // occurrence of a part.
    products += missed ? 1 : 0;
    products_before += missed_then ? 1 : 0;
  }
  std::printf("products with a part naming a thesaurus substance yet matching none: %zu "
              "(%zu distinct parts); before: %zu (%zu distinct parts)\n",
              products, missed_parts.size(), products_before, missed_before.size());
  for (const auto& [part, n] : missed_parts) std::printf("  unmatched: %s (%zu)\n", part.c_str(), n);
  EXPECT_EQ(products, 0u);
}

// The comparison runs one way: each class found by exact keys must still be found, while classes
// the matching adds are accepted.
TEST_F(ConvertedDrugChecksTest, NoDrugLosesAClassTheExactLookUpGives) {
  auto entries = seed::DecodeDrugInteractionSubstanceClasses(
      ReadConverted(seed::kDrugInteractionSubstanceClassesFile));
  ASSERT_TRUE(entries);
  auto reference = (*reference_)->Substances();
  ASSERT_TRUE(reference);
  const SubstanceMap exact = BuildSubstanceMap(*entries);
  std::size_t with_class_before = 0, with_class_now = 0, lost = 0;
  for (const auto& [uuid, dci] : Drugs()) {
    std::set<std::string> before;
    for (const auto& part : SplitDCI(dci)) {
      for (const auto& key : DCIPartKeys(part)) {
        // Classes from all parts and keys gather in one set, because MatchInteractionClasses below
        // answers for the whole DCI.
        if (auto it = exact.find(key); it != exact.end()) before.insert(it->second.begin(), it->second.end());
      }
    }
    const auto now_list = MatchInteractionClasses(dci, **reference);
    const std::set<std::string> now(now_list.begin(), now_list.end());
    with_class_before += before.empty() ? 0 : 1;
    with_class_now += now.empty() ? 0 : 1;
    for (const auto& c : before) {
      if (!now.contains(c)) {
        ++lost;
        // The failure does not end the loop, so every lost class is listed with its drug.
        ADD_FAILURE() << dci << " lost " << c;
      }
    }
  }
  std::printf("drugs with a class: %zu (before: %zu); classes lost: %zu\n", with_class_now,
              with_class_before, lost);
  // The tagging at import wrote what the matching gives.
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT drug_uuid) FROM drug_interaction_class_members"),
            static_cast<std::int64_t>(with_class_now));
}

TEST_F(ConvertedDrugChecksTest, AnEnoxaparinCandidateAgainstAnIbuprofenLine) {
  auto& pool = db_->pool();
  DrugService& service = *service_;

  auto count = [&](std::string_view sql) {
    return models::QueryOne<std::int64_t>(pool, sql).value_or(-1);
  };
  // The text ends inside its WHERE clause so that a further AND condition can be appended, as the
  // heparin count does. EXISTS counts a drug once, whatever the number of its classes.
  const char* kTagged =
      "SELECT COUNT(*) FROM drugs d WHERE EXISTS (SELECT 1 FROM drug_interaction_class_members m"
      " WHERE m.drug_uuid = d.uuid)";
  std::printf("converted: %lld drugs, %lld with a class; %lld heparins, %lld with a class\n",
              static_cast<long long>(count("SELECT COUNT(*) FROM drugs")),
              static_cast<long long>(count(kTagged)),
              static_cast<long long>(count("SELECT COUNT(*) FROM drugs WHERE dci LIKE '%PARINE%'")),
              static_cast<long long>(count(fmt::format("{} AND d.dci LIKE '%PARINE%'", kTagged))));
  // A failed query gives -1 and so fails here as well.
  EXPECT_GT(count(fmt::format("{} AND d.dci LIKE '%PARINE%'", kTagged)), 0);

  auto enoxaparin = models::QueryOne<std::string>(
      pool, "SELECT uuid FROM drugs WHERE dci LIKE 'ENOXAPARINE%' ORDER BY id LIMIT 1");
  ASSERT_TRUE(enoxaparin);
  // Each candidate fills just one of the two fields, so the uuid route and the DCI route are
  // tested separately.
  const std::vector<std::pair<std::string, std::string>> candidates = {
      {*enoxaparin, ""},  // by the catalogue drug
      {"", "ENOXAPARINE SODIQUE (HEPARINE A BAS POIDS MOLECULAIRE HBPM)"},  // by its DCI
  };
  for (const auto& [uuid, dci] : candidates) {
    auto env = service.CheckDrugInteractions("new", uuid, dci,
                                             {DrugRef{"line-1", std::nullopt, "IBUPROFENE"}});
    ASSERT_TRUE(env.success) << env.error;
    ASSERT_TRUE(env.data.has_value()) << uuid << dci;
    bool advised_against = false;
    for (const auto& w : *env.data) {
      EXPECT_EQ(w.other_key, "line-1");
      // One warning at this level is enough, but every warning must carry "line-1", the key of the
      // only line passed in.
      advised_against = advised_against || w.severity == "Association déconseillée";
    }
    EXPECT_TRUE(advised_against) << uuid << dci;
  }
}

}  // namespace
}  // namespace norvessa::routes::drugs
