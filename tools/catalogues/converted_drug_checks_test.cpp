// The drug checks over the converted official catalogues (written by the
// CatalogueConverterRun test): import, seeding, then an interaction the thesaurus lists.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/seed/seed.h"
#include "core/database/testing/fixture.h"
#include "routes/drugs/services.h"

namespace norvessa::routes::drugs {
namespace {

std::string ReadConverted(std::string_view name) {
  auto text = ReadFile(std::string(NORVESSA_CONVERTED_CATALOGUES_DIR) + "/" + std::string(name));
  EXPECT_TRUE(text) << name << ": " << text.error().message;
  return text ? *text : std::string();
}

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

TEST(ConvertedDrugChecksTest, AnEnoxaparinCandidateAgainstAnIbuprofenLine) {
  log::SetSink([](std::string_view) {});
  auto db = database::testing::TestDatabase::Create();
  ASSERT_TRUE(db) << db.error().message;
  auto& pool = (*db)->pool();
  auto reference = ConvertedReference();
  ASSERT_TRUE(EnsureInteractionClasses(pool, *reference));
  ASSERT_TRUE(EnsureInteractionClassMembers(pool, *reference));
  ASSERT_TRUE(EnsureInteractionPairs(pool, *reference));
  DrugService service(pool, reference);
  auto imported = service.ImportCatalog();
  ASSERT_TRUE(imported.success) << imported.error;

  auto count = [&](std::string_view sql) {
    return models::QueryOne<std::int64_t>(pool, sql).value_or(-1);
  };
  const char* kTagged =
      "SELECT COUNT(*) FROM drugs d WHERE EXISTS (SELECT 1 FROM drug_interaction_class_members m"
      " WHERE m.drug_uuid = d.uuid)";
  std::printf("converted: %lld drugs, %lld with a class; %lld heparins, %lld with a class\n",
              static_cast<long long>(count("SELECT COUNT(*) FROM drugs")),
              static_cast<long long>(count(kTagged)),
              static_cast<long long>(count("SELECT COUNT(*) FROM drugs WHERE dci LIKE '%PARINE%'")),
              static_cast<long long>(count(fmt::format("{} AND d.dci LIKE '%PARINE%'", kTagged))));
  EXPECT_GT(count(fmt::format("{} AND d.dci LIKE '%PARINE%'", kTagged)), 0);

  auto enoxaparin = models::QueryOne<std::string>(
      pool, "SELECT uuid FROM drugs WHERE dci LIKE 'ENOXAPARINE%' ORDER BY id LIMIT 1");
  ASSERT_TRUE(enoxaparin);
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
      advised_against = advised_against || w.severity == "Association déconseillée";
    }
    EXPECT_TRUE(advised_against) << uuid << dci;
  }
}

}  // namespace
}  // namespace norvessa::routes::drugs
