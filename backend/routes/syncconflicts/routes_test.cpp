// The /sync-conflicts routes through real HTTPS on loopback: the rules, the per-record list
// with its differences, the overview's five sections, the resolution and its refusals, and
// the retry and dismissal of failed rows on the server station's engine, from the server
// station and from a workstation's page through the relay.

#include "routes/syncconflicts/routes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "modules/api/service.h"
#include "modules/deviceauth/cert_pins.h"
#include "modules/httpserver/tls.h"
#include "modules/sync/conflicts.h"
#include "modules/sync/engine.h"
#include "modules/sync/kinds/appointments.h"
#include "modules/sync/kinds/consultations.h"
#include "modules/sync/kinds/patients.h"
#include "tests/server/harness.h"

namespace norvessa::routes::syncconflicts {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

class SyncConflictRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    options.register_routes = [](http::RouterGroup& api, database::Pool& pool,
                                 broadcast::Broadcaster&) { RegisterRoutes(api, pool); };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    manager_ = h_->Employee("manager");
    q_.emplace(h_->db().pool());
    auto practitioner = h_->db().InsertPractitioner();
    auto patient = h_->db().InsertPatient("Amina", "Benali");
    ASSERT_TRUE(practitioner && patient);
    practitioner_ = *practitioner;
    patient_ = *patient;
  }
  void TearDown() override {
    engine_.reset();
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  Response Get(const std::string& path) {
    return h_->As("GET", "/api/v1/sync-conflicts" + path, station_, manager_.token);
  }
  Response Post(const std::string& path, const std::string& body = "{}") {
    return h_->As("POST", "/api/v1/sync-conflicts" + path, station_, manager_.token, body);
  }
  static void ExpectRefusal(const Response& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.json(), (Json{{"error", error}, {"success", false}})) << r.body;
  }
  std::string Value(const std::string& sql) {
    auto v = models::QueryOne<std::optional<std::string>>(h_->db().pool(), sql);
    return v ? v->value_or("NULL") : "error: " + v.error().message;
  }
  void Exec(const std::string& sql) { ASSERT_TRUE(h_->db().Exec(sql)) << sql; }
  std::string Latest() { return Value("SELECT uuid FROM sync_conflicts ORDER BY id DESC LIMIT 1"); }

  // A pulled copy of the patient that lost to the station's row (whose phone is NULL), with
  // `phone`.
  std::string PatientConflict(const std::string& phone) {
    auto local = models::GetPatientForSync(h_->db().pool(), patient_);
    EXPECT_TRUE(local);
    sync::wire::PatientRow cloud = sync::patientToRow(*local);
    cloud.phoneNumber = phone;
    EXPECT_TRUE(sync::logConflictWithSnapshot(*q_, "patients", patient_, sync::kKeptLocal,
                                              sync::LocalRecordJson(*local),
                                              jsonrec::ToJson(cloud)));
    return Latest();
  }
  // A conflict row with no kept copy and a losing copy no reader is asked to read.
  std::string BareConflict(const std::string& type, const std::string& id) {
    EXPECT_TRUE(sync::logConflict(*q_, type, id, sync::kKeptCloud, Json{{"id", id}}));
    return Latest();
  }

  // The server station's engine behind the clinic server's retry and dismiss routes.
  void HandEngineToServer() {
    engine_ = sync::NewEngine(h_->db().pool(), h_->data_dir(), nullptr, sync::ClientOptions{});
    sync::Engine* e = engine_.get();
    server::SyncRetryHooks hooks;
    hooks.retry_quarantined = [e](const std::string& t, const std::string& id) {
      return e->RetryQuarantined(t, id);
    };
    hooks.dismiss_quarantined = [e](const std::string& t, const std::string& id) {
      return e->DismissQuarantined(t, id);
    };
    hooks.retry_held = [e](const std::string& t, const std::string& id) {
      return e->RetryHeld(t, id);
    };
    hooks.dismiss_held = [e](const std::string& t, const std::string& id) {
      return e->DismissHeld(t, id);
    };
    h_->manager().SetSyncRetryHooks(std::move(hooks));
  }
  // One quarantined push of the patient and one held pull of an appointment that failed
  // in ten caught-up rounds, on `db`.
  static void FailedRows(database::testing::TestDatabase& db, const std::string& patient) {
    ASSERT_TRUE(db.Exec(fmt::format(
        "INSERT INTO sync_quarantine (entity_type, entity_uuid, reason) VALUES "
        "('patients', '{}', 'refused');"
        "INSERT INTO sync_pull_holds (entity_type, entity_id, record, record_time, reason, "
        "first_tried_at, last_tried_at, tries, caught_up_tries) VALUES ('appointments', 'a-9', "
        "'{{}}', '2026-03-01T10:00:00.000Z', 'no patient', '2026-03-01T10:00:00.000Z', "
        "'2026-03-01T10:00:00.000Z', 10, 10)",
        patient)));
  }

  log::Sink prev_sink_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  norvessa::testing::Staff manager_;
  std::optional<models::Queries> q_;
  std::string practitioner_, patient_;
  std::unique_ptr<sync::Engine> engine_;
};

TEST_F(SyncConflictRoutesTest, TheListNeedsBothKeysInOrder) {
  ExpectRefusal(Get(""), 400, "entityType is required");
  ExpectRefusal(Get("?entityUuid=x"), 400, "entityType is required");
  ExpectRefusal(Get("?entityType=patients"), 400, "entityUuid is required");
  ExpectRefusal(Get("?entityType=patients&entityUuid="), 400, "entityUuid is required");
}

TEST_F(SyncConflictRoutesTest, APatientsConflictsIncludeItsConsultationsWithTheirDiffs) {
  const std::string own = PatientConflict("0666");
  sync::wire::ConsultationRow visit;
  visit.id = "c-1";
  visit.patientId = patient_;
  visit.practitionerId = practitioner_;
  visit.consultationDate = "2026-02-01T09:00:00.000Z";
  visit.diagnosis = "angina";
  visit.createdAt = visit.updatedAt = "2026-02-01T09:00:00.000Z";
  ASSERT_TRUE(sync::applySyncedConsultationRow(*q_, visit, true));
  sync::wire::ConsultationRow theirs = visit;
  theirs.diagnosis = "bronchitis";
  ASSERT_TRUE(sync::logConflict(*q_, "consultations", "c-1", sync::kKeptLocal,
                                jsonrec::ToJson(theirs)));
  const std::string below = Latest();

  Response r = Get("?entityType=patients&entityUuid=" + patient_);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json answer = r.json();
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["message"], "");
  const Json& list = answer["data"]["conflicts"];
  ASSERT_EQ(list.size(), 2u) << r.body;
  EXPECT_EQ(list[0]["uuid"], own);
  EXPECT_EQ(list[0]["entityType"], "patients");
  EXPECT_EQ(list[0]["keptSource"], "local");
  EXPECT_EQ(list[0]["diff"], (Json::parse(R"([{"field":"phoneNumber","local":"\u2014",)"
                                          R"("cloud":"0666"}])")));
  EXPECT_FALSE(list[0].contains("resolvedAt"));
  EXPECT_EQ(list[1]["uuid"], below);
  EXPECT_EQ(list[1]["entityType"], "consultations");
  EXPECT_EQ(list[1]["diff"], (Json::parse(R"([{"field":"diagnosis","local":"angina",)"
                                          R"("cloud":"bronchitis"}])")));
}

TEST_F(SyncConflictRoutesTest, AConflictOfAnotherKindHasANullDiff) {
  BareConflict("uploads", "u-1");
  Response r = Get("?entityType=uploads&entityUuid=u-1");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json list = r.json()["data"]["conflicts"];
  ASSERT_EQ(list.size(), 1u);
  ASSERT_TRUE(list[0].contains("diff"));
  EXPECT_TRUE(list[0]["diff"].is_null());
  EXPECT_EQ(Get("?entityType=uploads&entityUuid=u-2").json()["data"]["conflicts"], Json::array());
}

TEST_F(SyncConflictRoutesTest, NothingToReviewIsFiveEmptySections) {
  Response r = Get("/all");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json data = r.json()["data"];
  const std::vector<std::pair<std::string, std::string>> sections = {
      {"patients", "Patients"},
      {"consultations", "Consultations"},
      {"appointments", "Appointments"},
      {"payments", "Payments"},
      {"sync_quarantine", "Failed to sync"}};
  ASSERT_EQ(data["sections"].size(), sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    EXPECT_EQ(data["sections"][i],
              (Json{{"entityType", sections[i].first}, {"label", sections[i].second}, {"count", 0},
                    {"items", Json::array()}}));
  }
  EXPECT_EQ(data["totalCount"], 0);
  EXPECT_EQ(data["waitingCount"], 0);
}

TEST_F(SyncConflictRoutesTest, TheOverviewShowsEachRecordsNameAndDate) {
  PatientConflict("");  // shown as the station's NULL is: identical copies
  PatientConflict("0666");
  Exec(fmt::format(
      "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, status, visit_type) "
      "VALUES ('a-1', '{0}', '{1}', 'scheduled', 'consultation');"
      "INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
      "practitioner_uuid) VALUES ('pay-1', 'F-2026-0042', 'a-1', '{0}', '{1}');"
      "INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_method, "
      "payment_date) VALUES ('t-1', 'pay-1', 1500, 'cash', '2026-03-01')",
      patient_, practitioner_));
  BareConflict("appointments", "a-1");
  BareConflict("payment_transactions", "t-1");
  BareConflict("payments", "pay-1");
  BareConflict("appointments", "a-gone");  // its record is not on this station

  Response r = Get("/all");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json data = r.json()["data"];
  const Json& patients = data["sections"][0]["items"];
  ASSERT_EQ(patients.size(), 2u);
  EXPECT_EQ(patients[0]["displayName"], "Benali Amina");
  EXPECT_FALSE(patients[0].contains("displayDate"));
  EXPECT_FALSE(patients[0].contains("reason"));
  EXPECT_FALSE(patients[0].contains("kind"));
  EXPECT_EQ(patients[0]["identical"], true);
  EXPECT_EQ(patients[1]["identical"], false);

  const Json& appointments = data["sections"][2];
  ASSERT_EQ(appointments["count"], 1);
  EXPECT_FALSE(appointments["items"][0].contains("displayDate"));  // no scheduled time

  const Json& payments = data["sections"][3]["items"];
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(payments[0]["entityType"], "payment_transactions");
  EXPECT_EQ(payments[0]["entityUuid"], "t-1");
  EXPECT_EQ(payments[1]["entityType"], "payments");
  for (const auto& item : payments) {
    EXPECT_EQ(item["displayDate"], "F-2026-0042");
    EXPECT_EQ(item["displayName"], "Benali Amina");
  }
  EXPECT_EQ(data["totalCount"], 5);
}

TEST_F(SyncConflictRoutesTest, AConflictIsResolvedOnceAndTheRefusalsSayWhy) {
  const std::string conflict = PatientConflict("0666");
  Response done = Post("/" + conflict + "/resolve", R"({"resolution":"keep_mine"})");
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.json(), (Json{{"success", true}, {"message", "Conflict resolved"}}));
  EXPECT_EQ(Value("SELECT resolved_by FROM sync_conflicts WHERE uuid = '" + conflict + "'"),
            manager_.uuid);

  struct Case {
    std::string path, body, error;
  };
  const std::string other = PatientConflict("0777");
  for (const auto& c : std::vector<Case>{
           {conflict, R"({"resolution":"keep_mine"})", "this conflict was already resolved"},
           {other, R"({"resolution":""})", "resolution is required"},
           {other, "{}", "resolution is required"},
           {other, R"({"resolution":"KEEP_MINE"})", "unknown resolution \"KEEP_MINE\""},
           {"no-such-conflict", R"({"resolution":"keep_mine"})", std::string(kNoRowsText)},
       }) {
    SCOPED_TRACE(c.body);
    ExpectRefusal(Post("/" + c.path + "/resolve", c.body), 400, c.error);
  }
  Response bad = Post("/" + other + "/resolve", "{not json");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.json()["success"], false);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM sync_conflicts WHERE resolved_at IS NULL"), "1");
}

TEST_F(SyncConflictRoutesTest, FailedRowsAnswer503WithoutTheEngine) {
  for (const char* path : {"/quarantine/patients/p-1/retry", "/quarantine/patients/p-1/dismiss",
                           "/held/appointments/a-1/retry", "/held/appointments/a-1/dismiss"}) {
    SCOPED_TRACE(path);
    ExpectRefusal(Post(path), 503, "Sync isn't available on this server");
  }
}

TEST_F(SyncConflictRoutesTest, RetryAndDismissChangeTheServerStationsRows) {
  HandEngineToServer();
  FailedRows(h_->db(), patient_);
  const std::string before = Value("SELECT updated_at FROM patients");

  Response retried = Post("/quarantine/patients/" + patient_ + "/retry");
  ASSERT_EQ(retried.status, 200) << retried.body;
  EXPECT_EQ(retried.json(),
            (Json{{"success", true}, {"message", "Queued to sync again on the next pass"}}));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM sync_quarantine"), "0");
  EXPECT_GT(Value("SELECT updated_at FROM patients"), before);

  Response held = Post("/held/appointments/a-9/retry");
  ASSERT_EQ(held.status, 200) << held.body;
  EXPECT_EQ(Value("SELECT caught_up_tries FROM sync_pull_holds"), "0");
  Response dropped = Post("/held/appointments/a-9/dismiss");
  EXPECT_EQ(dropped.json(), (Json{{"success", true}, {"message", "Dismissed"}}));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM sync_pull_holds"), "0");

  ExpectRefusal(Post("/quarantine/patients/p-none/retry"), 400, "the row no longer exists locally");
  ExpectRefusal(Post("/quarantine/rooms/r-1/retry"), 400, "retry is not supported for rooms");
  ExpectRefusal(Post("/held/appointments/a-9/retry"), 400, "the record is no longer held");
  ExpectRefusal(Post("/held/practitioners_secret/x/retry"), 400,
                "retry is not supported for practitioners_secret");
}

TEST_F(SyncConflictRoutesTest, AWorkstationsPageActsOnTheServerStationsRows) {
  HandEngineToServer();
  FailedRows(h_->db(), patient_);
  // The workstation's own database holds rows of its own, which its page does not list.
  auto own = database::testing::TestDatabase::Create();
  ASSERT_TRUE(own);
  auto own_patient = (*own)->InsertPatient("Karim", "Saadi");
  ASSERT_TRUE(own_patient);
  FailedRows(**own, *own_patient);

  auto pins = deviceauth::CertPins::Open(deviceauth::CertPins::PathIn((*own)->dir()));
  ASSERT_TRUE(pins);
  auto der = httpserver::CertificateDER(h_->data_dir() / "server.crt");
  ASSERT_TRUE(der);
  ASSERT_TRUE((*pins)->Record("127.0.0.1:14678", *der));  // as pairing left it
  auto relay = api::NewApiApp(*pins);
  const api::Headers headers = {{"Content-Type", "application/json"},
                                {"Authorization", "Bearer " + station_},
                                {"X-USER-TOKEN", "Bearer " + manager_.token}};
  const std::string base = "https://127.0.0.1:14678/api/v1/sync-conflicts";

  auto listed = relay->MakeGetRequest(base + "/all", headers);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->status, 200);
  const Json& failed = listed->data["sections"][4]["items"];
  ASSERT_EQ(failed.size(), 2u);

  auto dismissed = relay->MakePostRequest(
      base + "/quarantine/patients/" + patient_ + "/dismiss", Json::object(), headers);
  ASSERT_TRUE(dismissed) << dismissed.error().message;
  EXPECT_EQ(dismissed->status, 200);
  EXPECT_EQ(dismissed->message, "Dismissed");
  auto retried = relay->MakePostRequest(base + "/held/appointments/a-9/retry", Json::object(),
                                        headers);
  ASSERT_TRUE(retried) << retried.error().message;
  EXPECT_EQ(retried->message, "Queued to sync again on the next pass");
  auto refused = relay->MakePostRequest(
      base + "/quarantine/patients/" + *own_patient + "/retry", Json::object(), headers);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->error, "the row no longer exists locally");

  EXPECT_EQ(Value("SELECT COUNT(*) FROM sync_quarantine"), "0");
  EXPECT_EQ(Value("SELECT caught_up_tries FROM sync_pull_holds"), "0");
  auto theirs = [&](const std::string& sql) {
    auto v = models::QueryOne<std::int64_t>((*own)->pool(), sql);
    return v ? *v : -1;
  };
  EXPECT_EQ(theirs("SELECT COUNT(*) FROM sync_quarantine"), 1);
  EXPECT_EQ(theirs("SELECT caught_up_tries FROM sync_pull_holds"), 10);
}

}  // namespace
}  // namespace norvessa::routes::syncconflicts
