/*
 * Checks how a practitioner-drug pair gets the same link id on every station, and how a stored
 * pair is found again from that id. The first two tests are pure computation: they pin the link
 * UUID of known names, then compare the ids of drug pairs as two stations would hold them. The
 * last test fills a database with favourites and a usage row and searches it with ids built
 * through the same functions. An id therefore depends on the practitioner and the drug's link
 * name, and the search must rebuild that name from the drug's row.
 */
#include "modules/sync/convert.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/link_id.h"
#include "core/database/testing/fixture.h"

namespace norvessa::sync {
namespace {

const std::string kPractitioner = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Sets just the three columns a link name is derived from; the rest of the drug keeps its
// defaults, since the id must not depend on them.
models::Drug DrugOf(std::string uuid, std::int64_t is_manual,
                    std::optional<std::string> catalog_id) {
  models::Drug d;
  d.Uuid = std::move(uuid);
  d.IsManual = is_manual;
  d.CatalogID = std::move(catalog_id);
  return d;
}

// Values from an independent version-5 implementation under the same namespace.
TEST(LinkUUIDTest, IsTheVersion5UUIDOfTheNameUnderTheLinkNamespace) {
  EXPECT_EQ(LinkUUID(kPractitioner + ":0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c"),
            "a982b28c-96c3-5866-8502-b3092b246b85");
  const std::string id = LinkUUID("admin:dashboard");
  // The length is asserted first because the next checks index into the text. In the 8-4-4-4-12
  // layout, index 14 (8+1+4+1) is the version digit and index 19 (14+4+1) the variant digit, which
  // is one of 8, 9, a or b.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '5');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
}

// A catalogue drug's uuid differs from station to station; its catalog id does not.
TEST(PractitionerDrugLinkIDTest, TheSamePairHasTheSameIdOnEveryStation) {
  struct Row {
    const char* name;
    models::Drug here, there;
    bool same;
  };
  // The last row gives both manual drugs the catalog id DZ-1: their names are still "m-1" and
  // "m-2", so the ids differ.
  const Row rows[] = {
      {"catalogue drug, each station's own uuid", DrugOf("uuid-a", 0, "DZ-1"),
       DrugOf("uuid-b", 0, "DZ-1"), true},
      {"manual drug, one uuid everywhere", DrugOf("m-1", 1, std::nullopt),
       DrugOf("m-1", 1, std::nullopt), true},
      {"catalogue drug without catalog id goes by uuid", DrugOf("uuid-a", 0, std::nullopt),
       DrugOf("uuid-b", 0, std::nullopt), false},
      {"two catalogue drugs", DrugOf("uuid-a", 0, "DZ-1"), DrugOf("uuid-a", 0, "DZ-2"), false},
      {"a manual drug's catalog id is not its name", DrugOf("m-1", 1, "DZ-1"),
       DrugOf("m-2", 1, "DZ-1"), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PractitionerDrugLinkID(kPractitioner, row.here) ==
                  PractitionerDrugLinkID(kPractitioner, row.there),
              row.same);
  }
  // The name's form: a manual drug's id is the one made from its uuid, a catalogue drug's
  // from "catalog:" and its catalog id.
  EXPECT_EQ(PractitionerDrugLinkID(kPractitioner, DrugOf("m-1", 1, std::nullopt)),
            LinkUUID(kPractitioner + ":m-1"));
  EXPECT_EQ(PractitionerDrugLinkID(kPractitioner, DrugOf("uuid-a", 0, "DZ-1")),
            LinkUUID(kPractitioner + ":catalog:DZ-1"));
}

// The link tables' pairs are found by the id computed from the pair and its drug, as a
// deletion record or a retry names them.
TEST(FindPractitionerDrugLinkTest, FindsThePairWhoseIdMatches) {
  auto db = database::testing::TestDatabase::Create();
  ASSERT_TRUE(db) << db.error().message;
  auto practitioner = (*db)->InsertPractitioner();
  ASSERT_TRUE(practitioner);
  // The manual drug is in both tables and the catalogue drug in the favourites alone, so a search
  // of the wrong table shows up as a wrong result.
  ASSERT_TRUE((*db)->Exec(fmt::format(
      "INSERT INTO drugs (uuid, catalog_id, brand, is_manual) VALUES "
      "('local-cat', 'DZ-9', 'Catalogue', 0), ('man', NULL, 'Manual', 1);"
      "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid) VALUES "
      "('{0}', 'local-cat'), ('{0}', 'man');"
      "INSERT INTO practitioner_drug_usage (practitioner_uuid, drug_uuid) VALUES ('{0}', 'man')",
      *practitioner)));
  models::Queries q((*db)->pool());
  struct Row {
    const char* name;
    DrugLinkTable table;
    std::string link_id;
    std::optional<std::string> drug;  // the pair's drug found; none: no pair
  };
  // The first case searches with the uuid "remote-cat", which no row here has: both sides reduce
  // to "catalog:DZ-9", so the pair with "local-cat" is found. The fourth case is the reverse: the
  // local uuid is hashed directly, which matches nothing because that drug goes by its catalog id.
  const Row rows[] = {
      {"catalogue favourite by another station's id", DrugLinkTable::kFavorites,
       PractitionerDrugLinkID(*practitioner, DrugOf("remote-cat", 0, "DZ-9")), "local-cat"},
      {"manual favourite", DrugLinkTable::kFavorites,
       PractitionerDrugLinkID(*practitioner, DrugOf("man", 1, std::nullopt)), "man"},
      {"usage row", DrugLinkTable::kUsage,
       PractitionerDrugLinkID(*practitioner, DrugOf("man", 1, std::nullopt)), "man"},
      {"the id of the local uuid is no catalogue drug's id", DrugLinkTable::kFavorites,
       LinkUUID(*practitioner + ":local-cat"), std::nullopt},
      {"a pair the usage table lacks", DrugLinkTable::kUsage,
       PractitionerDrugLinkID(*practitioner, DrugOf("x", 0, "DZ-9")), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto found = FindPractitionerDrugLink(q, row.table, row.link_id);
    ASSERT_TRUE(found) << found.error().message;
    // Finding no pair is a successful result holding an empty optional, so the error and the
    // absence are checked apart, and before the pair is dereferenced.
    ASSERT_EQ(found->has_value(), row.drug.has_value());
    if (row.drug) {
      EXPECT_EQ((*found)->DrugUuid, *row.drug);
      EXPECT_EQ((*found)->PractitionerUuid, *practitioner);
    }
  }
}

}  // namespace
}  // namespace norvessa::sync
