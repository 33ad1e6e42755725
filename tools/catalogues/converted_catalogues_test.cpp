// Decodes the converter's output (written by the CatalogueConverterRun test) through the
// same functions the loaders use on the embedded files.

#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/database/seed/seed.h"

namespace norvessa::seed {
namespace {

// Seven converted catalogues are read from the converter's output directory and decoded one after
// another. A file that cannot be read records a failure and gives an empty string, so its decoder
// still runs and its own check reports the outcome. The single test then looks at the decoded
// values: totals that must agree and fields that must remain absent.
std::string ReadConverted(std::string_view name) {
  auto text = ReadFile(std::string(NORVESSA_CONVERTED_CATALOGUES_DIR) + "/" + std::string(name));
  EXPECT_TRUE(text) << name << ": " << text.error().message;
  return text ? *text : std::string();
}

TEST(ConvertedCataloguesTest, EveryFileDecodesLikeAnEmbeddedOne) {
  // Each decode is asserted before the next one starts, because the size and row checks further
  // down dereference all seven results.
  auto conditions = DecodeConditionCatalog(ReadConverted(kConditionCatalogFile));
  ASSERT_TRUE(conditions) << conditions.error().message;
  auto drugs = DecodeDrugCatalog(ReadConverted(kDrugCatalogFile));
  ASSERT_TRUE(drugs) << drugs.error().message;
  auto classes = DecodeDrugInteractionClasses(ReadConverted(kDrugInteractionClassesFile));
  ASSERT_TRUE(classes) << classes.error().message;
  auto substances =
      DecodeDrugInteractionSubstanceClasses(ReadConverted(kDrugInteractionSubstanceClassesFile));
  ASSERT_TRUE(substances) << substances.error().message;
  auto pairs = DecodeDrugInteractionPairs(ReadConverted(kDrugInteractionPairsFile));
  ASSERT_TRUE(pairs) << pairs.error().message;
  auto lab = DecodeLabTestExtendedCatalog(ReadConverted(kLabTestExtendedFile));
  ASSERT_TRUE(lab) << lab.error().message;
  auto services = DecodeServicesExtendedCatalog(ReadConverted(kServicesExtendedFile));
  ASSERT_TRUE(services) << services.error().message;

  std::printf("converted: %zu conditions, %zu drugs, %zu classes, %zu substances, %zu pairs, "
              "%zu lab tests, %zu services\n",
              conditions->size(), drugs->drugs.size(), classes->size(), substances->size(),
              pairs->size(), lab->size(), services->size());
  // Here at() throws when the file has no "total", which fails the test too.
  EXPECT_EQ(drugs->counts.at("total"), static_cast<std::int64_t>(drugs->drugs.size()));

  // Nulls in the file stay absent after decoding: rows on no list, lab tests with no price.
  std::size_t without_list = 0;
  for (const auto& d : drugs->drugs) without_list += d.list.has_value() ? 0 : 1;
  // Were an absent list decoded as an empty value, has_value() would hold for every row and this
  // count would be 0.
  EXPECT_GT(without_list, 0u);
  for (const auto& t : *lab) EXPECT_FALSE(t.price.has_value()) << t.slug;
}

}  // namespace
}  // namespace norvessa::seed
