/*
 * Checks the seed catalogues at three levels: decoding of small JSON samples, consistency of the
 * embedded files, and the built-in services table. The decoding tests pass literals to the Decode
 * functions, so they do not depend on what is embedded. The embedded tests go through the Load
 * functions and check properties such as unique keys and resolvable class names, which decoding
 * itself does not enforce. The table tests pin exact counts and prices, so an intended edit of the
 * table has to be matched here. The tests share no mutable state and can run in any order.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/database/seed/seed.h"

namespace norvessa::seed {
namespace {

// ---------- decoding ----------

TEST(SeedDecodeTest, DrugRowKeepsNullsAbsentAndFlagsAsBooleans) {
  // The first drug mixes explicit nulls, missing keys and a key the record does not declare; the
  // second fills the withdrawal fields. One parse thus shows that null and missing both end as
  // absent, and that an unknown key is not an error.
  auto catalog = DecodeDrugCatalog(R"({
    "source": "nomenclature.xlsx", "edition": "DECEMBRE 2019", "generatedAt": "2026-12-15",
    "counts": {"total": 2, "narcotics": 1},
    "drugs": [
      {"id": "0123456789abcdef", "registration": null, "dci": "PARACETAMOL",
       "brand": "DOLIPRANE", "list": null, "hospital": false, "retail": true,
       "status": "active", "withdrawnAt": null, "search": "DOLIPRANE PARACETAMOL",
       "unknownKey": 7},
      {"id": "fedcba9876543210", "brand": "MORPHINE", "list": "narcotic",
       "hospital": true, "retail": false, "status": "withdrawn",
       "withdrawnAt": "2019-03-01", "withdrawalReason": "RETRAIT", "search": "MORPHINE"}
    ]})");
  // Stops the test on failure, because the lines below dereference the result; the decoder's
  // message is printed as the reason.
  ASSERT_TRUE(catalog) << catalog.error().message;
  EXPECT_EQ(catalog->edition, "DECEMBRE 2019");
  EXPECT_EQ(catalog->counts.at("narcotics"), 1);
  ASSERT_EQ(catalog->drugs.size(), 2u);
  const Drug& first = catalog->drugs[0];
  EXPECT_FALSE(first.list.has_value());  // null: no list, not an empty text
  EXPECT_FALSE(first.registration.has_value());
  EXPECT_FALSE(first.form.has_value());  // missing key
  EXPECT_FALSE(first.withdrawn_at.has_value());
  // Comparing an optional with a text is false when the optional is absent, so this also proves
  // that dci was read.
  EXPECT_EQ(first.dci, "PARACETAMOL");
  EXPECT_FALSE(first.hospital);
  EXPECT_TRUE(first.retail);
  const Drug& second = catalog->drugs[1];
  EXPECT_EQ(second.list, "narcotic");
  EXPECT_TRUE(second.hospital);
  EXPECT_EQ(second.withdrawn_at, "2019-03-01");
}

// The sample omits the optional keys both at the top level and inside the nested referenceRange,
// so absence is checked at both depths.
TEST(SeedDecodeTest, LabTestWithoutOptionalFieldsLeavesThemAbsent) {
  auto tests = DecodeLabTestExtendedCatalog(R"([
    {"slug": "groupage", "name": "Groupage sanguin", "category": "immunologie",
     "specimen": "blood", "resultType": "qualitative",
     "referenceRange": {"general": "Non applicable"}, "priceIsEstimate": true}])");
  ASSERT_TRUE(tests) << tests.error().message;
  ASSERT_EQ(tests->size(), 1u);
  const LabTestExtendedEntry& t = (*tests)[0];
  EXPECT_FALSE(t.unit.has_value());
  EXPECT_FALSE(t.short_name.has_value());
  EXPECT_FALSE(t.notes.has_value());
  // A missing price stays absent instead of becoming 0, which keeps an unknown price distinct from
  // a free test.
  EXPECT_FALSE(t.price.has_value());
  EXPECT_TRUE(t.price_is_estimate);
  EXPECT_EQ(t.reference_range.general, "Non applicable");
  EXPECT_FALSE(t.reference_range.male.has_value());
  EXPECT_FALSE(t.reference_range.female.has_value());
  EXPECT_FALSE(t.reference_range.child.has_value());
}

// The first row omits referenceRangeIsEstimate and the second sets it to false, so the two states
// can be told apart after decoding.
TEST(SeedDecodeTest, ServicesEntryWithoutEstimateFlagLeavesItAbsent) {
  auto services = DecodeServicesExtendedCatalog(R"([
    {"uuid": "01936d4e-8a00-7000-8000-000000000001", "name": "IRM", "type": "scanner_irm",
     "category": "imagerie", "specialtyIds": ["radiologie", "neuro"],
     "priceMin": 40, "priceMedian": 50.5, "priceMax": 4750000},
    {"uuid": "01936d4e-8a00-7000-8000-000000000002", "name": "Ferritine",
     "type": "parametre_biologique", "category": "analyse", "specialtyIds": [],
     "priceMin": 0, "priceMedian": 0, "priceMax": 0, "referenceRangeIsEstimate": false}])");
  ASSERT_TRUE(services) << services.error().message;
  // The parentheses around the vector are required: without them the preprocessor would split the
  // macro argument at the comma inside the braces.
  EXPECT_EQ((*services)[0].specialty_ids, (std::vector<std::string>{"radiologie", "neuro"}));
  EXPECT_DOUBLE_EQ((*services)[0].price_median, 50.5);
  // The JSON writes this price as a whole number, while 50.5 above has a fraction; both must land
  // in double fields.
  EXPECT_DOUBLE_EQ((*services)[0].price_max, 4750000);
  EXPECT_FALSE((*services)[0].reference_range_is_estimate.has_value());
  EXPECT_FALSE((*services)[0].loinc_code.has_value());
  // An absent optional does not equal false, so this passes only if the flag was present and
  // false.
  EXPECT_EQ((*services)[1].reference_range_is_estimate, false);
}

struct FailureCase {
  const char* name;
  // The decoders return different Result types, so each case wraps its call in a lambda that
  // reduces the outcome to a Status. This lets one table and one loop cover them all.
  std::function<Status(std::string_view)> decode;
  const char* json;
  const char* message;  // the whole text, or its start when it ends with ": "
};

// Drops the decoded value and keeps only success or the unchanged error, so message and kind can
// still be checked afterwards.
Status Ignore(auto result) {
  if (!result) return Fail(result.error());
  return Ok();
}

// An empty catalogue has a fixed message that is compared whole. A parse failure ends in parser
// detail, so only its start is fixed. For example, {} is "empty" for drugs, whose root is an
// object, but a decode failure for interaction pairs, whose root must be a list.
TEST(SeedDecodeTest, EmptyAndUndecodableCatalogsFailWithTheirWords) {
  const FailureCase cases[] = {
      {"conditions empty", [](auto j) { return Ignore(DecodeConditionCatalog(j)); }, "[]",
       "the embedded CIM-10-FR condition catalogue is empty"},
      {"drugs empty", [](auto j) { return Ignore(DecodeDrugCatalog(j)); },
       R"({"source": "x", "drugs": []})", "the embedded drug catalogue is empty"},
      {"drugs missing", [](auto j) { return Ignore(DecodeDrugCatalog(j)); }, "{}",
       "the embedded drug catalogue is empty"},
      {"classes empty", [](auto j) { return Ignore(DecodeDrugInteractionClasses(j)); }, "[]",
       "the embedded ANSM class list is empty"},
      {"substances empty",
       [](auto j) { return Ignore(DecodeDrugInteractionSubstanceClasses(j)); }, "[]",
       "the embedded ANSM substance list is empty"},
      {"pairs empty", [](auto j) { return Ignore(DecodeDrugInteractionPairs(j)); }, "[]",
       "the embedded ANSM interaction pairs list is empty"},
      {"lab tests empty", [](auto j) { return Ignore(DecodeLabTestExtendedCatalog(j)); }, "[]",
       "the embedded extended lab test catalogue is empty"},
      {"services empty", [](auto j) { return Ignore(DecodeServicesExtendedCatalog(j)); }, "[]",
       "the embedded extended services catalogue is empty"},
      {"drug flag of wrong type", [](auto j) { return Ignore(DecodeDrugCatalog(j)); },
       R"({"drugs": [{"id": "a", "hospital": "yes"}]})",
       "failed to decode the embedded drug catalogue: "},
      {"pairs not a list", [](auto j) { return Ignore(DecodeDrugInteractionPairs(j)); }, "{}",
       "failed to decode the embedded ANSM interaction pairs: "},
      {"conditions bad syntax", [](auto j) { return Ignore(DecodeConditionCatalog(j)); }, "[{",
       "failed to decode the embedded CIM-10-FR condition catalogue: "},
      {"classes of objects", [](auto j) { return Ignore(DecodeDrugInteractionClasses(j)); },
       R"([{"name": "x"}])", "failed to decode the embedded ANSM class list: "},
  };
  for (const auto& c : cases) {
    // Adds the case name to any failure reported inside this loop pass.
    SCOPED_TRACE(c.name);
    Status status = c.decode(c.json);
    ASSERT_FALSE(status);
    std::string want = c.message;
    // The trailing ": " selects the prefix check, so a new case with a full message must not end
    // that way.
    if (want.ends_with(": ")) {
      EXPECT_TRUE(status.error().message.starts_with(want)) << status.error().message;
      // The message must be longer than its prefix, which proves that the parser's own detail was
      // appended.
      EXPECT_GT(status.error().message.size(), want.size());
      // The kind set by the parser has to survive the wrapping that adds the catalogue's words.
      EXPECT_EQ(status.error().kind, ErrorKind::kInvalidInput);
    } else {
      EXPECT_EQ(status.error().message, want);
    }
  }
}

// ---------- the embedded catalogues ----------

TEST(SeedEmbeddedTest, EveryLoaderDecodesItsFileWithUniqueKeys) {
  auto conditions = LoadConditionCatalog();
  ASSERT_TRUE(conditions) << conditions.error().message;
  std::set<std::string> codes;
  for (const auto& c : *conditions) {
    // insert reports false in second when the key is already present, so a duplicate code fails
    // here and is printed.
    EXPECT_TRUE(codes.insert(c.code).second) << c.code;
    EXPECT_FALSE(c.label.empty()) << c.code;
    EXPECT_FALSE(c.category.empty()) << c.code;
  }

  auto drugs = LoadDrugCatalog();
  ASSERT_TRUE(drugs) << drugs.error().message;
  std::set<std::string> ids;
  for (const auto& d : drugs->drugs) {
    EXPECT_TRUE(ids.insert(d.id).second) << d.id;
    EXPECT_EQ(d.id.size(), 16u);
    EXPECT_FALSE(d.brand.empty());
  }
  // The file states its own total, which must match the rows actually decoded; at throws if the
  // key is missing, and that fails the test as well.
  EXPECT_EQ(drugs->counts.at("total"), static_cast<std::int64_t>(drugs->drugs.size()));

  auto lab = LoadLabTestExtendedCatalog();
  ASSERT_TRUE(lab) << lab.error().message;
  std::set<std::string> slugs;
  for (const auto& t : *lab) EXPECT_TRUE(slugs.insert(t.slug).second) << t.slug;

  auto services = LoadServicesExtendedCatalog();
  ASSERT_TRUE(services) << services.error().message;
  std::set<std::string> uuids;
  for (const auto& s : *services) {
    EXPECT_TRUE(uuids.insert(s.uuid).second) << s.uuid;
    // Equal values are allowed, so a service priced 0, 0, 0 passes; only a reversed order fails.
    EXPECT_LE(s.price_min, s.price_median);
    EXPECT_LE(s.price_median, s.price_max);
  }
}

// Upper-casing of the few accented letters the thesaurus uses: the interaction checks key
// classes by their upper-cased names.
std::string UpperFrench(std::string s) {
  // Each pair holds two UTF-8 sequences of equal length, so a replacement never shifts the rest of
  // the text. A lower-case letter missing from this table would stay lower-case.
  static const std::pair<std::string_view, std::string_view> kAccents[] = {
      {"é", "É"}, {"è", "È"}, {"ê", "Ê"}, {"à", "À"}, {"â", "Â"}, {"î", "Î"},
      {"ï", "Ï"}, {"ô", "Ô"}, {"û", "Û"}, {"ù", "Ù"}, {"ç", "Ç"}, {"ë", "Ë"},
      {"œ", "Œ"}, {"æ", "Æ"}, {"ü", "Ü"}, {"ö", "Ö"}};
  // This pass handles plain ASCII letters one byte at a time. In the default C locale it leaves
  // the bytes of accented letters alone, so "bêta" becomes "BêTA" here and "BÊTA" after the loop
  // below. The cast to unsigned char is needed because toupper is undefined for negative values
  // other than EOF.
  for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (auto [lower, upper] : kAccents) {
    // Searching again from the same position still ends, because the upper-case form just written
    // there no longer matches the lower-case one.
    for (size_t at = s.find(lower); at != std::string::npos; at = s.find(lower, at)) {
      s.replace(at, lower.size(), upper);
    }
  }
  return s;
}

// Three files have to agree: the class list supplies the keys, and the classes named by substances
// and by pairs must be found among them.
TEST(SeedEmbeddedTest, InteractionPairsResolveAgainstTheClassList) {
  auto classes = LoadDrugInteractionClasses();
  ASSERT_TRUE(classes) << classes.error().message;
  auto substances = LoadDrugInteractionSubstanceClasses();
  ASSERT_TRUE(substances) << substances.error().message;
  auto pairs = LoadDrugInteractionPairs();
  ASSERT_TRUE(pairs) << pairs.error().message;

  std::set<std::string> class_keys;
  for (const auto& c : *classes) class_keys.insert(UpperFrench(c));
  for (const auto& s : *substances) {
    // Both sides are upper-cased, so a substance may spell a class in a different case from the
    // class list.
    for (const auto& c : s.classes) EXPECT_TRUE(class_keys.contains(UpperFrench(c))) << c;
  }
  // Severities are matched exactly, accents and spacing included, and the combined forms are
  // separate values rather than being split at the dash.
  const std::set<std::string> severities = {
      "Contre-indication", "Association déconseillée", "Précaution d'emploi",
      "À prendre en compte", "CI - ASDEC", "CI - PE", "CI - APEC", "CI - ASDEC - APEC",
      "CI - ASDEC - PE", "ASDEC - PE", "ASDEC - APEC"};
  for (const auto& p : *pairs) {
    SCOPED_TRACE(p.a + " / " + p.b);
    EXPECT_TRUE(severities.contains(p.severity)) << p.severity;
    // Only sides marked as a class are looked up. The name is used as it stands, so it must
    // already be upper-case to match a key.
    if (p.a_kind == "class") {
      EXPECT_TRUE(class_keys.contains(p.a));
    }
    if (p.b_kind == "class") {
      EXPECT_TRUE(class_keys.contains(p.b));
    }
    // Upper-casing must change nothing, which requires stored names to be upper-case on both
    // sides, substances included.
    EXPECT_EQ(p.a, UpperFrench(p.a));
    EXPECT_EQ(p.b, UpperFrench(p.b));
  }
}

// ---------- built-in tables ----------

TEST(SeedServicesTest, SpecialtyIdsFollowTheMap) {
  // Labels are matched with their accents: "Pédiatrie" gives one code, while a label outside the
  // map gives an empty list rather than an error.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"Pédiatrie", {"pediatrie"}},
      {"Médecine générale", {"med_generaliste"}},
      {"Gynécologie-Obstétrique", {"gyneco_obstetrique"}},
      {"ORL", {"orl"}},
      {"Pediatrie", {}},  // unaccented: not a label of the map
      {"Radiologie", {}},
      {"", {}},
  };
  for (const auto& [label, want] : cases) {
    ServiceSeed row{.slug = "x", .name = "x", .category = "acte", .specialty = label};
    EXPECT_EQ(row.SpecialtyIds(), want) << label;
  }
  EXPECT_EQ(SpecialtyMap().size(), 7u);
}

TEST(SeedServicesTest, DefaultServicesTableHasItsShape) {
  auto rows = DefaultServices();
  // Stops here on a wrong size, since front and back below are undefined on an empty span.
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(rows.front().slug, "consultation-generale");
  EXPECT_EQ(rows.front().name, "Consultation générale");
  EXPECT_EQ(rows.front().price, 1500);
  EXPECT_EQ(rows.back().slug, "tension-oculaire");

  std::map<std::string_view, int> by_category;
  std::map<std::string_view, int> by_specialty;
  std::set<std::string_view> slugs;
  // The starting values lie outside the expected price range of 100 to 4000, so the first row
  // replaces both.
  double low = 1e9, high = 0;
  for (const auto& r : rows) {
    EXPECT_TRUE(slugs.insert(r.slug).second) << r.slug;
    // Every row's specialty must be a label the map knows and must yield exactly one code; a
    // misspelt label would give 0.
    EXPECT_EQ(r.SpecialtyIds().size(), 1u) << r.slug;
    ++by_category[r.category];
    ++by_specialty[r.specialty];
    low = std::min(low, r.price);
    high = std::max(high, r.price);
  }
  // Comparing whole maps also catches an unexpected extra category. The counts add up to the table
  // size: 15 + 34 + 10 + 1 = 60.
  EXPECT_EQ(by_category, (std::map<std::string_view, int>{
                             {"visite", 15}, {"acte", 34}, {"autre", 10}, {"analyse", 1}}));
  EXPECT_EQ(by_specialty["Médecine générale"], 35);
  EXPECT_EQ(by_specialty["Gynécologie-Obstétrique"], 5);
  // These five labels at 4 rows each, with the 35 and 5 above, make 60, so no row is left for
  // another specialty. A label with no rows reads as 0 and fails.
  for (auto label : {"Cardiologie", "Pédiatrie", "Dermatologie", "ORL", "Ophtalmologie"}) {
    EXPECT_EQ(by_specialty[label], 4) << label;
  }
  EXPECT_EQ(low, 100);
  EXPECT_EQ(high, 4000);
  auto neonatal = std::find_if(rows.begin(), rows.end(),
                               [](const ServiceSeed& r) { return r.slug == "depistage-neonatal"; });
  // The iterator may be dereferenced only after this check, so a missing slug ends the test here.
  ASSERT_NE(neonatal, rows.end());
  EXPECT_EQ(neonatal->category, "analyse");
  EXPECT_EQ(neonatal->price, 2000);
}

}  // namespace
}  // namespace norvessa::seed
