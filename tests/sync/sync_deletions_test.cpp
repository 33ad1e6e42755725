// Deletion records between two stations of one account and the real cloud service: a row
// removed on one station is removed on the other, also when the other changed it after the
// removal; a removal never takes a row made after it; a record that comes again deletes
// again and is kept once; and a station put back to a copy of its database made before its
// removals removes those rows again once its deletion records' pull cursor is reset, which
// the echo of its own records makes possible.
//
// The rows a record names are put on both stations by the test, as their own kinds would
// bring them; the engines run the uploads kind and the deletion records.

#include "modules/sync/kinds/sync_deletions.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/database/testing/fixture.h"
#include "core/database/models/role_nav_access.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/convert.h"
#include "modules/sync/deletions.h"
#include "modules/sync/engine.h"
#include "modules/sync/kinds/uploads.h"
#include "modules/sync/restore_client.h"
#include "tests/sync/fault_proxy.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

// The rows the cases name, each with its table, its id as a deletion record names it and
// how it is put on a station at a time.
struct Entity {
  std::string type, id, put, present;
};

const std::map<std::string, Entity>& Entities() {
  static const std::map<std::string, Entity> kEntities = {
      {"upload",
       {"uploads", "u-1",
        "INSERT INTO uploads (uuid, filename, url, created_at, updated_at) VALUES ('u-1', "
        "'u-1.png', 'cloud:u-1', '{0}', '{0}')",
        "SELECT COUNT(*) FROM uploads WHERE uuid = 'u-1'"}},
      {"favourite",
       {"practitioner_drug_favorites", sync::PractitionerDrugLinkIDOfName("dr-1", "catalog:CAT-1"),
        "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid, created_at) "
        "SELECT 'dr-1', uuid, '{0}' FROM drugs WHERE catalog_id = 'CAT-1'",
        "SELECT COUNT(*) FROM practitioner_drug_favorites"}},
      {"component 1",
       {"service_components", "sc-1",
        "INSERT INTO service_components (uuid, service_uuid, component_service_uuid, "
        "created_at) VALUES ('sc-1', 's-1', 's-2', '{0}')",
        "SELECT COUNT(*) FROM service_components WHERE uuid = 'sc-1'"}},
      {"component 2",
       {"service_components", "sc-2",
        "INSERT INTO service_components (uuid, service_uuid, component_service_uuid, "
        "created_at) VALUES ('sc-2', 's-1', 's-3', '{0}')",
        "SELECT COUNT(*) FROM service_components WHERE uuid = 'sc-2'"}},
      {"component 3",
       {"service_components", "sc-3",
        "INSERT INTO service_components (uuid, service_uuid, component_service_uuid, "
        "created_at) VALUES ('sc-3', 's-1', 's-2', '{0}')",
        "SELECT COUNT(*) FROM service_components WHERE uuid = 'sc-3'"}},
      {"role grant",
       {"role_nav_access", models::RoleNavAccessUUID("assistant", "reports"),
        "INSERT INTO role_nav_access (uuid, role_id, nav_key, created_at) SELECT nv_link_uuid("
        "'assistant:reports'), id, 'reports', '{0}' FROM roles WHERE name = 'assistant'",
        "SELECT COUNT(*) FROM role_nav_access WHERE nav_key = 'reports' AND role_id = (SELECT id "
        "FROM roles WHERE name = 'assistant')"}},
  };
  return kEntities;
}

// Every station holds the rows the entities name, each with its own catalogue drug uuid.
constexpr std::string_view kParents = R"sql(
INSERT INTO practitioners (uuid, full_name) VALUES ('dr-1', 'Dr One');
INSERT INTO drugs (uuid, catalog_id, brand) VALUES (lower(hex(randomblob(16))), 'CAT-1', 'Brand');
INSERT INTO services (uuid, slug, name, category) VALUES ('s-1', 's-1', 'Bundle', 'lab'),
  ('s-2', 's-2', 'Two', 'lab'), ('s-3', 's-3', 'Three', 'lab');
DELETE FROM role_nav_access WHERE nav_key = 'reports'
  AND role_id = (SELECT id FROM roles WHERE name = 'assistant');
)sql";

class DeletionStations : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
  }

  // A fresh account with its two stations.
  void Stations(const std::string& server_url = "", const std::string& ca_pem = "") {
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
    front_ = Station("inst-front", server_url, ca_pem);
    doctor_ = Station("inst-doctor");
    ASSERT_TRUE(front_ && doctor_);
  }
  std::unique_ptr<EngineStation> Station(const std::string& installation_id,
                                         const std::string& server_url = "",
                                         const std::string& ca_pem = "") {
    EngineStation::Options o;
    o.installation_id = installation_id;
    o.server_url = server_url;
    o.ca_pem = ca_pem;
    o.kinds = [](sync::KindRegistry& kinds) {
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::Uploads>(kinds));
      EXPECT_TRUE(sync::RegisterKind<sync::kinds::SyncDeletions>(kinds));
    };
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    if (!s) return nullptr;
    auto st = (*s)->Exec(kParents);
    EXPECT_TRUE(st) << st.error().message;
    return std::move(*s);
  }

  static std::string Now(EngineStation& s) { return helpers::FormatISOTimestamp(s.clock().Now()); }
  static void Put(EngineStation& s, const std::string& entity, const std::string& at) {
    auto st = s.Exec(fmt::format(fmt::runtime(Entities().at(entity).put), at));
    ASSERT_TRUE(st) << entity << ": " << st.error().message;
  }
  // The removal as the station's writers make it: the row and its record in one
  // transaction, at the station's time.
  static void Remove(EngineStation& s, const std::string& entity) {
    const Entity& e = Entities().at(entity);
    auto tx = s.pool().BeginImmediate();
    ASSERT_TRUE(tx) << tx.error().message;
    models::Queries q(*tx);
    ASSERT_TRUE(sync::applyEntityDeletion(q, e.type, e.id, "9999-12-31T23:59:59.999Z"));
    ASSERT_TRUE(sync::RecordDeletion(q, e.type, e.id, s.clock()));
    ASSERT_TRUE(tx->Commit());
  }
  static int Present(EngineStation& s, const std::string& entity) {
    return std::stoi(s.Value(Entities().at(entity).present));
  }
  static void Round(EngineStation& s) { ASSERT_TRUE(s.engine().tick()); }
  void Later() {
    for (EngineStation* s : {front_.get(), doctor_.get()})
      s->clock().Advance(std::chrono::seconds(1));
  }

  // The ids of what the cloud holds of a kind, as a restore reads it.
  std::vector<std::string> CloudIds(std::string_view push_key) {
    sync::ClientOptions o;
    o.server_url = "https://localhost:" + std::to_string(service_->port());
    o.app_version = std::string(kStationAppVersion);
    o.keys = sync::KeysOf(doctor_->cloud().device());
    auto ca = ReadFile(service_->ca_file());
    EXPECT_TRUE(ca);
    o.ca_pem = ca.value_or("");
    o.clock = doctor_->cloud().clock_ptr();
    sync::Client client(std::move(o));
    auto rows =
        sync::FetchAll(client, {account_.id, account_.api_key, doctor_->cloud().installation_id()},
                       *sync::wire::KindOfPushKey(push_key));
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::string> ids;
    for (const auto& r : rows.value_or(std::vector<Json>{})) ids.push_back(r.value("id", ""));
    return ids;
  }

  SyncLogLines log_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::unique_ptr<EngineStation> front_, doctor_;
};

TEST_F(DeletionStations, RemovalsReachTheOtherStationInTheRightOrder) {
  enum Who { kFront, kDoctor, kBoth };
  enum Op { kPut, kRemove, kRound, kMarkSynced, kAgain };
  struct Step {
    Who who;
    Op op;
    std::string entity = {};
  };
  struct End {
    std::string entity;
    int front, doctor;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<End> ends;
  };
  const std::vector<Case> cases = {
      {"an upload removed on the front desk",
       {{kBoth, kPut, "upload"}, {kFront, kRemove, "upload"}, {kFront, kRound}, {kDoctor, kRound}},
       {{"upload", 0, 0}}},
      {"an upload the doctor marked synced after its removal",
       {{kBoth, kPut, "upload"},
        {kFront, kRemove, "upload"},
        {kFront, kRound},
        {kDoctor, kMarkSynced, "upload"},
        {kDoctor, kRound},
        {kFront, kRound},
        {kDoctor, kRound}},
       {{"upload", 0, 0}}},
      {"a link set replaced",
       {{kBoth, kPut, "component 1"},
        {kBoth, kPut, "component 2"},
        {kFront, kRemove, "component 1"},
        {kFront, kRemove, "component 2"},
        {kFront, kPut, "component 3"},
        {kFront, kRound},
        {kDoctor, kRound},
        // Its own kind brings the new link once the old one of the same pair is gone.
        {kDoctor, kPut, "component 3"}},
       {{"component 1", 0, 0}, {"component 2", 0, 0}, {"component 3", 1, 1}}},
      {"a favourite set, unset, set, unset with rounds between",
       {{kBoth, kPut, "favourite"},
        {kFront, kRemove, "favourite"},
        {kFront, kRound},
        {kDoctor, kRound},
        {kBoth, kPut, "favourite"},
        {kFront, kRound},
        {kDoctor, kRound},
        {kFront, kRemove, "favourite"},
        {kFront, kRound},
        {kDoctor, kRound}},
       {{"favourite", 0, 0}}},
      {"a favourite set, unset, set, unset between two rounds",
       {{kBoth, kPut, "favourite"},
        {kFront, kRemove, "favourite"},
        {kFront, kPut, "favourite"},
        {kFront, kRemove, "favourite"},
        {kFront, kRound},
        {kDoctor, kRound}},
       {{"favourite", 0, 0}}},
      {"a favourite set again after its removal reached the doctor",
       {{kBoth, kPut, "favourite"},
        {kFront, kRemove, "favourite"},
        {kFront, kRound},
        {kDoctor, kRound},
        {kBoth, kPut, "favourite"},
        {kFront, kRound},
        {kDoctor, kRound}},
       {{"favourite", 1, 1}}},
      {"a role grant removed",
       {{kBoth, kPut, "role grant"},
        {kFront, kRemove, "role grant"},
        {kFront, kRound},
        {kDoctor, kRound}},
       {{"role grant", 0, 0}}},
      {"a removal older than the doctor's favourite",
       {{kFront, kPut, "favourite"},
        {kFront, kRemove, "favourite"},
        {kDoctor, kPut, "favourite"},
        {kFront, kRound},
        {kDoctor, kRound}},
       {{"favourite", 0, 1}}},
      {"a removal older than the doctor's role grant",
       {{kFront, kPut, "role grant"},
        {kFront, kRemove, "role grant"},
        {kDoctor, kPut, "role grant"},
        {kFront, kRound},
        {kDoctor, kRound}},
       {{"role grant", 0, 1}}},
      {"a record received twice",
       {{kBoth, kPut, "upload"},
        {kFront, kRemove, "upload"},
        {kFront, kRound},
        {kDoctor, kRound},
        {kDoctor, kAgain, "upload"},
        {kDoctor, kRound}},
       {{"upload", 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Stations());
    for (const auto& step : c.steps) {
      Later();
      std::vector<EngineStation*> on;
      if (step.who != kDoctor) on.push_back(front_.get());
      if (step.who != kFront) on.push_back(doctor_.get());
      const std::string at = Now(*front_);
      for (EngineStation* s : on) {
        switch (step.op) {
          case kPut:
            ASSERT_NO_FATAL_FAILURE(Put(*s, step.entity, at));
            break;
          case kRemove:
            ASSERT_NO_FATAL_FAILURE(Remove(*s, step.entity));
            break;
          case kRound:
            ASSERT_NO_FATAL_FAILURE(Round(*s));
            break;
          case kMarkSynced:
            ASSERT_TRUE(s->Exec(fmt::format(
                "UPDATE uploads SET url = 'cloud:again', updated_at = '{}' WHERE uuid = 'u-1'",
                at)));
            break;
          case kAgain:
            // The row back (as a restored copy holds it) and the records asked for again.
            ASSERT_NO_FATAL_FAILURE(Put(*s, step.entity, at));
            ASSERT_TRUE(
                s->Exec("UPDATE sync_state SET last_pulled_at = NULL WHERE entity_type = "
                        "'sync_deletions'"));
            break;
        }
      }
    }
    for (const auto& end : c.ends) {
      EXPECT_EQ(Present(*front_, end.entity), end.front) << end.entity << " on the front desk";
      EXPECT_EQ(Present(*doctor_, end.entity), end.doctor) << end.entity << " on the doctor's";
    }
    if (c.name == "a record received twice") {
      EXPECT_EQ(doctor_->Value("SELECT COUNT(*) FROM sync_deletions WHERE entity_uuid = 'u-1'"),
                "1");
    }
    // The cloud never hands a removed upload out again.
    if (c.ends.front().entity == "upload") {
      EXPECT_TRUE(CloudIds("uploads").empty());
    }
    EXPECT_TRUE(log_.Take().empty());
  }
}

// The tables a removal touches, as a copy of the database made before it holds them.
constexpr std::string_view kCopied[] = {"practitioner_drug_favorites", "service_components",
                                        "sync_deletions"};

// The front desk removes a favourite and a link set, and its database is then put back to a
// copy made before: the rows are back and its records gone, while its cursors stand where
// its rounds left them. Its own records come back to it from the epoch once the cursor is
// reset; without the reset, or with the answer's records withheld (as a service that left a
// station's own records out of its pulls would answer), the rows stay.
TEST_F(DeletionStations, AStationPutBackToAnOlderCopyRemovesTheRowsAgainAfterTheReset) {
  struct Case {
    std::string name;
    bool reset, echo, removed_again;
  };
  const Case cases[] = {
      {"the reset and the echo", true, true, true},
      {"no reset", false, true, false},
      {"no echo", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultProxy proxy(*service_, [&](int, const ht::Received& r, HttpAnswer& answer) {
      if (c.echo || r.target.find("/v1/clinics/sync/batch") == std::string::npos) return;
      Json body = answer.json();
      if (body.contains("pull") && body["pull"].contains("syncDeletions")) {
        body["pull"]["syncDeletions"]["syncDeletions"] = Json::array();
        answer.body = body.dump();
      }
    });
    ASSERT_NO_FATAL_FAILURE(Stations(proxy.Url(), proxy.ca_pem()));
    auto& front = *front_;
    for (const char* entity : {"favourite", "component 1", "component 2"}) {
      ASSERT_NO_FATAL_FAILURE(Put(front, entity, Now(front)));
      ASSERT_NO_FATAL_FAILURE(Put(*doctor_, entity, Now(front)));
    }
    ASSERT_NO_FATAL_FAILURE(Round(front));
    for (std::string_view table : kCopied) {
      ASSERT_TRUE(front.Exec(fmt::format("CREATE TABLE copy_{0} AS SELECT * FROM {0}", table)));
    }

    Later();
    for (const char* entity : {"favourite", "component 1", "component 2"}) {
      ASSERT_NO_FATAL_FAILURE(Remove(front, entity));
    }
    for (int i = 0; i < 2; ++i) {
      Later();
      ASSERT_NO_FATAL_FAILURE(Round(front));
      ASSERT_NO_FATAL_FAILURE(Round(*doctor_));
    }
    ASSERT_EQ(Present(*doctor_, "favourite") + Present(*doctor_, "component 1"), 0);

    for (std::string_view table : kCopied) {
      ASSERT_TRUE(front.Exec(
          fmt::format("DELETE FROM {0}; INSERT INTO {0} SELECT * FROM copy_{0}", table)));
    }
    ASSERT_EQ(
        Present(front, "favourite") + Present(front, "component 1") + Present(front, "component 2"),
        3);
    if (c.reset) {
      ASSERT_TRUE(front.engine().ResetDeletionsPullCursor());
    }
    for (int i = 0; i < 2; ++i) {
      Later();
      ASSERT_NO_FATAL_FAILURE(Round(front));
    }
    const int left =
        Present(front, "favourite") + Present(front, "component 1") + Present(front, "component 2");
    EXPECT_EQ(left, c.removed_again ? 0 : 3);
    EXPECT_TRUE(log_.Take().empty());
  }
}

// Both stations remove the same upload; the later removal reaches the cloud first, so the
// earlier one is refused: one conflict kept "cloud" with the station's own record as the
// losing copy, nothing written back, and the later removal pulled in its place.
TEST_F(DeletionStations, AnEarlierRemovalRefusedByTheCloudIsLoggedAndNotWrittenBack) {
  ASSERT_NO_FATAL_FAILURE(Stations());
  for (EngineStation* s : {front_.get(), doctor_.get()}) Put(*s, "upload", Now(*front_));
  Later();
  ASSERT_NO_FATAL_FAILURE(Remove(*front_, "upload"));
  Later();
  ASSERT_NO_FATAL_FAILURE(Remove(*doctor_, "upload"));
  const std::string later = Now(*doctor_);
  ASSERT_NO_FATAL_FAILURE(Round(*doctor_));
  ASSERT_NO_FATAL_FAILURE(Round(*front_));
  EXPECT_EQ(front_->Value("SELECT entity_uuid || ' ' || kept_source || ' ' || "
                          "COALESCE(kept_data, 'NULL') FROM sync_conflicts WHERE entity_type = "
                          "'sync_deletions'"),
            "uploads:u-1 cloud NULL");
  EXPECT_NE(
      front_->Value("SELECT discarded_data FROM sync_conflicts").find("\"EntityUuid\":\"u-1\""),
      std::string::npos);
  EXPECT_EQ(front_->Value("SELECT deleted_at FROM sync_deletions"), later);
  EXPECT_EQ(Present(*front_, "upload"), 0);
  ASSERT_NO_FATAL_FAILURE(Round(*front_));
  EXPECT_EQ(front_->Value("SELECT COUNT(*) FROM sync_conflicts"), "1");
  EXPECT_TRUE(log_.Take().empty());
}

// A record naming a table no handler removes from is kept, removes nothing and is logged
// with the record's id; the round goes on and the cursor moves.
TEST_F(DeletionStations, ARecordForATableWithoutAHandlerIsKeptAndLogged) {
  ASSERT_NO_FATAL_FAILURE(Stations());
  auto patient = doctor_->db().InsertPatient();
  ASSERT_TRUE(patient);
  const Json record{{"id", "patients:" + *patient},
                    {"entityType", "patients"},
                    {"entityId", *patient},
                    {"deletedAt", Now(*front_)},
                    {"createdAt", Now(*front_)}};
  Json body{{"push", {{"syncDeletions", Json::array({record})}}}, {"pull", Json::object()}};
  auto pushed = front_->cloud().Call("POST", "/v1/clinics/sync/batch", body.dump());
  ASSERT_TRUE(pushed && pushed->status == 200) << (pushed ? pushed->body : "");
  ASSERT_NO_FATAL_FAILURE(Round(*doctor_));
  EXPECT_EQ(log_.Take(),
            std::vector<std::string>{fmt::format(
                "sync: failed to apply pulled sync deletion patients:{0}: sync_deletions: no "
                "delete handler registered for entity type \"patients\": no delete handler "
                "registered",
                *patient)});
  EXPECT_EQ(doctor_->Value("SELECT COUNT(*) FROM patients"), "1");
  EXPECT_EQ(doctor_->Value("SELECT entity_type FROM sync_deletions"), "patients");
  EXPECT_EQ(doctor_->Value("SELECT COUNT(*) FROM sync_pull_holds"), "0");
  ASSERT_NO_FATAL_FAILURE(Round(*doctor_));
  EXPECT_TRUE(log_.Take().empty()) << "not tried again";
}

}  // namespace
}  // namespace norvessa::testing
