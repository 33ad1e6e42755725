// Two stations of one clinic against the real cloud service, on what names a link row alike
// on both: a favourite of a catalogue drug, which each station holds under its own uuid,
// arrives under the id both compute; the default grants both seeded and a link both made
// are one record and hold nothing; a drug the clinic entered by hand travels, a catalogue
// drug never does and is never changed by a received one.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/database/models/query.h"
#include "core/database/models/sync_pull_holds.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/convert.h"
#include "modules/sync/deletions.h"
#include "modules/sync/engine.h"
#include "modules/sync/kinds/convention_services.h"
#include "modules/sync/kinds/conventions.h"
#include "modules/sync/kinds/drugs.h"
#include "modules/sync/kinds/practitioner_drug_favorites.h"
#include "modules/sync/kinds/practitioner_drug_usage.h"
#include "modules/sync/kinds/practitioners.h"
#include "modules/sync/kinds/role_nav_access.h"
#include "modules/sync/kinds/services.h"
#include "modules/sync/kinds/sync_deletions.h"
#include "modules/sync/wire/kinds.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

// The convention and the service that both stations of a link test hold before linking them.
constexpr const char* kConventionAndService =
    "INSERT INTO conventions (uuid, name, payer_type, coverage_mode, created_at, updated_at) "
    "VALUES ('conv-cnas', 'CNAS', 'cnas', 'percentage', '2020-01-01T00:00:00.000Z', "
    "'2020-01-01T00:00:00.000Z');"
    "INSERT INTO services (uuid, slug, name, category, created_at, updated_at) VALUES "
    "('svc-visit', 'visite', 'Visite', 'consultation', '2020-01-01T00:00:00.000Z', "
    "'2020-01-01T00:00:00.000Z')";

class LinksStationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
    front_ = Station("inst-front");
    doctor_ = Station("inst-doctor");
    ASSERT_TRUE(front_ && doctor_);
    // The national catalogue, loaded on each station under uuids of its own.
    for (EngineStation* s : {front_.get(), doctor_.get()}) {
      ASSERT_TRUE(s->Exec(
          "INSERT INTO drugs (uuid, catalog_id, brand, is_manual, updated_at) VALUES "
          "(lower(hex(randomblob(16))), 'DZ-100', 'Doliprane', 0, '2020-01-01T00:00:00.000Z'),"
          "(lower(hex(randomblob(16))), 'DZ-200', 'Augmentin', 0, '2020-01-01T00:00:00.000Z')"));
    }
  }

  // With `deletions` the stations' deletion records travel too.
  std::unique_ptr<EngineStation> Station(const std::string& installation_id,
                                         bool deletions = false) {
    EngineStation::Options o;
    o.installation_id = installation_id;
    o.kinds = [deletions](sync::KindRegistry& kinds) {
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::Services>(kinds));
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::Conventions>(kinds));
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::Practitioners>(kinds));
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::ConventionServices>(kinds));
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::RoleNavAccess>(kinds));
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::Drugs>(kinds));
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::PractitionerDrugFavorites>(kinds));
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::PractitionerDrugUsage>(kinds));
      if (deletions) EXPECT_TRUE(sync::RegisterKind<sync::kinds::SyncDeletions>(kinds));
    };
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    return s ? std::move(*s) : nullptr;
  }
  static void Tick(EngineStation& s) { ASSERT_TRUE(s.engine().tick()); }
  // Rounds on both stations, each seeing what the other sent in the round before.
  void Rounds(int n) {
    for (int i = 0; i < n; ++i) {
      Tick(*front_);
      Tick(*doctor_);
    }
  }
  static std::string Stamp(EngineStation& s, std::chrono::seconds from_now) {
    return helpers::FormatISOTimestamp(s.clock().Now() + from_now);
  }
  static std::int64_t Count(EngineStation& s, const std::string& sql) {
    const std::string v = s.Value(sql);
    return v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) ? -1 : std::stoll(v);
  }
  // What the service holds of a kind, as a station that never pushed pulls it.
  std::vector<Json> Stored(std::string_view push_key) {
    const sync::wire::Kind* kind = sync::wire::KindOfPushKey(push_key);
    CloudStation reader(*service_, account_, "inst-reader");
    Json pull{{std::string(push_key), {{"since", "1970-01-01T00:00:00.000Z"}, {"limit", 200}}}};
    auto answer = reader.Call("POST", "/v1/clinics/sync/batch",
                              Json{{"push", Json::object()}, {"pull", pull}}.dump());
    EXPECT_TRUE(answer) << answer.error().message;
    if (!answer) return {};
    EXPECT_EQ(answer->status, 200) << answer->body;
    const Json body = answer->json();
    std::vector<Json> rows;
    for (const auto& r : body["pull"][std::string(push_key)][std::string(kind->answer_key)]) {
      rows.push_back(r);
    }
    return rows;
  }
  static void ExpectQuiet(EngineStation& s) {
    EXPECT_EQ(Count(s, "SELECT COUNT(*) FROM sync_conflicts"), 0);
    auto holds = models::ListSyncPullHolds(s.pool());
    ASSERT_TRUE(holds) << holds.error().message;
    for (const auto& h : *holds)
      ADD_FAILURE() << "held " << h.EntityType << " " << h.EntityID << ": " << h.Reason;
  }

  SyncLogLines log_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::unique_ptr<EngineStation> front_, doctor_;
};

TEST_F(LinksStationsTest, AFavouriteOfACatalogueDrugArrivesUnderTheIdBothStationsCompute) {
  auto& front = *front_;
  auto& doctor = *doctor_;
  ASSERT_NE(front.Value("SELECT uuid FROM drugs WHERE catalog_id = 'DZ-100'"),
            doctor.Value("SELECT uuid FROM drugs WHERE catalog_id = 'DZ-100'"));
  const std::string created = Stamp(front, -std::chrono::seconds(5));
  ASSERT_TRUE(front.Exec(fmt::format(
      "INSERT INTO practitioners (uuid, full_name, updated_at) VALUES ('dr-1', 'Dr Amrani', '{0}');"
      "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid, created_at) "
      "SELECT 'dr-1', uuid, '{0}' FROM drugs WHERE catalog_id = 'DZ-100';"
      "INSERT INTO practitioner_drug_usage (practitioner_uuid, drug_uuid, use_count, "
      "last_used_at, created_at, updated_at) SELECT 'dr-1', uuid, 7, '{0}', '{0}', '{0}' "
      "FROM drugs WHERE catalog_id = 'DZ-100'",
      created)));
  Rounds(2);

  // The favourite and the count name the doctor's own copy of the drug.
  EXPECT_EQ(Count(doctor,
                  "SELECT COUNT(*) FROM practitioner_drug_favorites f JOIN drugs d ON "
                  "d.uuid = f.drug_uuid WHERE f.practitioner_uuid = 'dr-1' AND "
                  "d.catalog_id = 'DZ-100'"),
            1);
  EXPECT_EQ(doctor.Value("SELECT u.use_count FROM practitioner_drug_usage u JOIN drugs d ON "
                         "d.uuid = u.drug_uuid WHERE d.catalog_id = 'DZ-100'"),
            "7");
  // Both stations find the row under one id, the one the cloud holds it by.
  const std::string id = sync::PractitionerDrugLinkIDOfName("dr-1", "catalog:DZ-100");
  for (EngineStation* s : {&front, &doctor}) {
    models::Queries q(s->pool());
    auto drug = q.GetDrugByCatalogID(std::string("DZ-100"));
    ASSERT_TRUE(drug);
    EXPECT_EQ(sync::PractitionerDrugLinkID("dr-1", *drug), id);
    auto found = sync::FindPractitionerDrugLink(q, sync::DrugLinkTable::kFavorites, id);
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->DrugUuid, drug->Uuid);
  }
  auto stored = Stored("practitionerDrugFavorites");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["id"], id);
  EXPECT_EQ(stored[0]["drugCatalogId"], "DZ-100");
  EXPECT_FALSE(stored[0].contains("drugId"));
  ExpectQuiet(front);
  ExpectQuiet(doctor);
  EXPECT_TRUE(log_.Take().empty());
}

// A favourite whose drug is gone here (removed while the table's foreign keys were not
// enforced) cannot name its drug: it is quarantined with the reason, and the rest of the
// page goes out.
TEST_F(LinksStationsTest, AFavouriteWhoseDrugIsGoneIsQuarantinedAndThePageGoesOut) {
  auto& front = *front_;
  const std::string t = Stamp(front, -std::chrono::seconds(5));
  const std::string gone = front.Value("SELECT uuid FROM drugs WHERE catalog_id = 'DZ-200'");
  ASSERT_TRUE(front.Exec(fmt::format(
      "INSERT INTO practitioners (uuid, full_name, updated_at) VALUES ('dr-1', 'Dr Amrani', '{0}');"
      "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid, created_at) "
      "SELECT 'dr-1', uuid, '{0}' FROM drugs WHERE catalog_id IN ('DZ-100', 'DZ-200');"
      "PRAGMA foreign_keys = OFF; DELETE FROM drugs WHERE catalog_id = 'DZ-200'; "
      "PRAGMA foreign_keys = ON",
      t)));
  ASSERT_EQ(Count(front, "SELECT COUNT(*) FROM practitioner_drug_favorites"), 2);
  Tick(front);

  auto stored = Stored("practitionerDrugFavorites");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["drugCatalogId"], "DZ-100");
  const std::string id = sync::PractitionerDrugLinkIDOfName("dr-1", gone);
  EXPECT_EQ(front.Value("SELECT entity_uuid || ' ' || reason FROM sync_quarantine "
                        "WHERE entity_type = 'practitioner_drug_favorites'"),
            fmt::format("{} resolving drug for practitioner drug favorite (dr-1, {}): resolving "
                        "drug \"{}\": sql: no rows in result set",
                        id, gone, gone));
  // Settled: the push cursor passed both, and the next round sends nothing of them.
  EXPECT_EQ(front.Value("SELECT last_pushed_at FROM sync_state "
                        "WHERE entity_type = 'practitioner_drug_favorites'"),
            t);
  log_.Take();
}

// Two stations set up alone: each seeded the same default grants and linked the same
// service to the same convention under a uuid of its own. Both are one record.
TEST_F(LinksStationsTest, GrantsBothSeededAndALinkBothMadeHoldNothingAndLogNothing) {
  auto& front = *front_;
  auto& doctor = *doctor_;
  ASSERT_EQ(front.Value("SELECT group_concat(uuid) FROM (SELECT uuid FROM role_nav_access "
                        "ORDER BY uuid)"),
            doctor.Value("SELECT group_concat(uuid) FROM (SELECT uuid FROM role_nav_access "
                         "ORDER BY uuid)"));
  for (EngineStation* s : {&front, &doctor}) {
    ASSERT_TRUE(s->Exec(std::string(kConventionAndService) +
                        ";INSERT INTO convention_services (uuid, convention_uuid, service_uuid) "
                        "VALUES (lower(hex(randomblob(16))), 'conv-cnas', 'svc-visit')"));
  }
  Rounds(3);
  for (EngineStation* s : {&front, &doctor}) {
    EXPECT_EQ(Count(*s, "SELECT COUNT(*) FROM role_nav_access"), 55);
    EXPECT_EQ(Count(*s, "SELECT COUNT(*) FROM convention_services"), 1);
    ExpectQuiet(*s);
  }
  EXPECT_TRUE(log_.Take().empty());
}

// The doctor links a service the front desk linked a moment before, not having its link yet,
// then takes the service off the convention again; the front desk never meets the doctor's
// link. The doctor's later link kept the pair against the earlier one, so the earlier link
// goes too: were it only left out on the doctor's station, the front desk and the service
// would keep it for ever while the doctor has none.
TEST_F(LinksStationsTest, AnEarlierLinkLeftOutForALaterOneGoesEverywhereWithIt) {
  front_ = Station("inst-front-2", /*deletions=*/true);
  doctor_ = Station("inst-doctor-2", /*deletions=*/true);
  ASSERT_TRUE(front_ && doctor_);
  auto& front = *front_;
  auto& doctor = *doctor_;
  for (EngineStation* s : {&front, &doctor}) {
    ASSERT_TRUE(s->Exec(kConventionAndService));
  }
  ASSERT_TRUE(front.Exec(fmt::format(
      "INSERT INTO convention_services (uuid, convention_uuid, service_uuid, created_at) VALUES "
      "('link-front', 'conv-cnas', 'svc-visit', '{}')",
      Stamp(front, std::chrono::seconds(-20)))));
  Tick(front);
  ASSERT_TRUE(doctor.Exec(fmt::format(
      "INSERT INTO convention_services (uuid, convention_uuid, service_uuid, created_at) VALUES "
      "('link-doctor', 'conv-cnas', 'svc-visit', '{}')",
      Stamp(doctor, std::chrono::seconds(-10)))));
  Tick(doctor);
  ASSERT_EQ(doctor.Value("SELECT group_concat(uuid) FROM convention_services"), "link-doctor");
  {
    // Taken off as the convention's editor takes it: the link and its record together.
    auto tx = doctor.pool().BeginImmediate();
    ASSERT_TRUE(tx) << tx.error().message;
    models::Queries q(*tx);
    ASSERT_TRUE(q.DeleteConventionServiceLinkByUUID("link-doctor"));
    ASSERT_TRUE(sync::RecordDeletion(q, "convention_services", "link-doctor", doctor.clock()));
    ASSERT_TRUE(tx->Commit());
  }
  Tick(doctor);
  Rounds(2);
  for (EngineStation* s : {&front, &doctor}) {
    EXPECT_EQ(s->Value("SELECT IFNULL(group_concat(uuid), '') FROM convention_services"), "");
    ExpectQuiet(*s);
  }
  EXPECT_TRUE(Stored("conventionServices").empty());
}

// A drug entered by hand travels and is stored as one; a received copy under the uuid of a
// catalogue drug here leaves the catalogue drug as it was and is kept as a conflict.
TEST_F(LinksStationsTest, ManualDrugsTravelAndACatalogueDrugIsNeverOverwritten) {
  auto& front = *front_;
  auto& doctor = *doctor_;
  const std::string t = Stamp(front, -std::chrono::seconds(5));
  const std::string catalogue_uuid =
      doctor.Value("SELECT uuid FROM drugs WHERE catalog_id = 'DZ-200'");
  ASSERT_TRUE(front.Exec(fmt::format(
      "INSERT INTO drugs (uuid, brand, is_manual, search, created_at, updated_at) VALUES "
      "('manual-1', 'Préparation', 1, 'preparation', '{0}', '{0}'),"
      "('{1}', 'Copie', 1, 'copie', '{0}', '{0}')",
      t, catalogue_uuid)));
  Rounds(1);
  EXPECT_EQ(doctor.Value("SELECT brand || '/' || is_manual || '/' || IFNULL(catalog_id, '-') "
                         "FROM drugs WHERE uuid = 'manual-1'"),
            "Préparation/1/-");
  EXPECT_EQ(
      doctor.Value(fmt::format(
          "SELECT brand || '/' || is_manual || '/' || catalog_id FROM drugs WHERE uuid = '{}'",
          catalogue_uuid)),
      "Augmentin/0/DZ-200");
  EXPECT_EQ(doctor.Value("SELECT entity_uuid || '/' || kept_source FROM sync_conflicts"),
            catalogue_uuid + "/local");
  // The catalogue never travels.
  EXPECT_EQ(Stored("drugs").size(), 2u);
  log_.Take();
}

}  // namespace
}  // namespace norvessa::testing
