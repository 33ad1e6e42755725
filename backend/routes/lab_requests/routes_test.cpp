// The /lab-requests routes through real HTTPS on loopback: who may do what, the refusals
// in their two-key form, the audit entries and the announcements in their order, and the
// laboratory step of the visit services as the registry wires it.

#include "routes/lab_requests/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "routes/payments/services.h"
#include "routes/registry.h"
#include "tests/server/harness.h"

namespace norvessa::routes::lab_requests {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Well formed, so it passes the UUID check and reaches the service, where it matches no row.
constexpr const char* kNoSuchUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Starts a server per test with a doctor, an assistant, the doctor's practitioner profile, one
// patient and one visit. Calls go out as the doctor unless a test passes another token, and
// broadcasts end in a recorder the tests can read.
class LabRequestRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      // GTEST_SKIP returns from SetUp, so the harness is still null and no log sink has been
      // replaced when TearDown runs.
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    // Drops log output during the test and keeps the earlier sink for TearDown to put back.
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    // Every domain as the program registers them, so the visit services' laboratory step
    // is the one the registry gives them.
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      // The recorder takes the place of the broadcaster the harness offers, which is how Events()
      // sees what the handlers announce.
      RegisterAllRoutes(api, pool, recorder_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    auto doctor = h_->Employee("doctor");
    doctor_ = doctor.token;
    doctor_uuid_ = doctor.uuid;
    assistant_ = h_->Employee("assistant").token;
    // Tied to the doctor's employee UUID, which lets the create route find this profile from the
    // acting user.
    practitioner_ = Must(h_->db().InsertPractitioner("Dr Haddad", doctor_uuid_));
    patient_ = Must(h_->db().InsertPatient("Amina", "Benali"));
    visit_ = Must(h_->db().InsertAppointment(patient_, practitioner_));
  }
  void TearDown() override {
    // The server goes first, while the silent sink is still in place, so its shutdown doesn't
    // write to the restored one.
    h_.reset();
    // Empty when SetUp skipped before replacing the sink; there is then nothing to restore.
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  // Unwraps a Result. A failure is recorded with its text and yields a default value, so the test
  // continues and later checks may fail as a consequence.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  // An empty token means the doctor, so a test can't use this helper to send a request without an
  // employee token.
  Response Call(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& token = "") {
    return h_->As(method, "/api/v1" + path, station_, token.empty() ? doctor_ : token, body);
  }
  // Compares the whole body, so an additional key fails as well. The false argument makes parse
  // return a discarded value instead of throwing, and a body that isn't JSON then shows up as a
  // mismatch.
  static void ExpectFailure(const Response& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    // Key order aside: the role guard writes its own answer.
    EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false),
              (nlohmann::json{{"error", error}, {"success", false}}))
        << r.body;
  }
  // Inserts straight into the table and answers the new UUID. That UUID also serves as the slug,
  // through ?1 used twice, so two services of the same name don't share a slug.
  std::string CatalogueService(const std::string& name, const std::string& category, double price) {
    std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(h_->db().pool(),
                             "INSERT INTO services (uuid, slug, name, category, price) "
                             "VALUES (?1, ?1, ?2, ?3, ?4)",
                             uuid, name, category, price));
    return uuid;
  }
  // A request of the fixture's patient with one analysis; answers its JSON.
  Json Create(const Json& extra = Json::object()) {
    Json body = {{"patientUuid", patient_},
                 {"items", Json::array({{{"name", "NFS"}, {"category", "hematologie"}}})}};
    // update replaces top-level keys whole. An extra with "items" drops the default NFS line and
    // puts its own array in place, while the patient stays unless it is given too.
    body.update(extra);
    auto r = Call("POST", "/lab-requests/create", body.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["data"];
  }
  // One text per entry in the order written, as operation, entity and details. COALESCE turns
  // absent details into "-", because joining a NULL would make the whole text NULL.
  std::vector<std::string> Audit() {
    return Must(models::QueryMany<std::string>(
        h_->db().pool(),
        "SELECT operation_type || ' ' || entity_type || ' ' || COALESCE(details, '-') "
        "FROM audit_logs ORDER BY id"));
  }
  // Reduces the recorded broadcasts to "entity:operation" in the order sent, for comparing
  // sequences without their data.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const auto& e : recorder_.events()) out.push_back(e.Entity + ":" + e.Operation);
    return out;
  }

  log::Sink prev_sink_;
  // Declared before h_ so that it is destroyed after the server, whose handlers hold a reference
  // to it.
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, doctor_, doctor_uuid_, assistant_;
  std::string practitioner_, patient_, visit_;
};

// Covers both sides of the role check with one assistant: the reads and the print settings
// succeed, while the three clinical writes are refused.
TEST_F(LabRequestRoutesTest, AnAssistantReadsAndKeepsSettingsButDoesNotIssue) {
  const Json request = Create();
  const std::string uuid = request["uuid"];
  const std::string item = request["items"][0]["uuid"];
  // The doctor's own practitioner profile took the request.
  EXPECT_EQ(request["practitionerUuid"], practitioner_);

  for (const std::string& path : std::vector<std::string>{
           "/lab-requests/list", "/lab-requests/results?pendingOnly=true", "/lab-requests/" + uuid,
           "/lab-requests/" + uuid + "/pdf", "/lab-requests/appointments/" + visit_ + "/items",
           "/lab-requests/print-settings/" + practitioner_}) {
    EXPECT_EQ(Call("GET", path, "", assistant_).status, 200) << path;
  }
  Json settings = {{"practitionerUuid", practitioner_},
                   {"showBarcode", false},
                   {"watermark", {{"visible", true}, {"text", ""}}}};
  auto saved = Call("POST", "/lab-requests/print-settings/upsert", settings.dump(), assistant_);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json()["message"], "Lab request print settings saved successfully");
  // The empty watermark text is left out of the answer and is not returned as "".
  EXPECT_EQ(saved.json()["data"]["watermark"], (Json{{"visible", true}}));

  // The create body {} would be a 400 if it were examined. Getting 403 shows that the role is
  // checked before the body.
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/lab-requests/create", "{}"},
           {"/lab-requests/items/" + item + "/result", R"({"resultText":"x"})"},
           {"/lab-requests/" + uuid + "/void", ""}}) {
    ExpectFailure(Call("POST", path, body, assistant_), 403, "You don't have access to this");
  }
  // The request made by the doctor at the start is still the only one and not voided, so the
  // refused calls changed nothing.
  EXPECT_EQ(Must(models::QueryOne<std::int64_t>(
                h_->db().pool(), "SELECT COUNT(*) FROM lab_requests WHERE voided_at IS NULL")),
            1);
}

// Runs a table of bad calls as the doctor, so the role check passes and the refusals come from
// decoding, the rules or the service.
TEST_F(LabRequestRoutesTest, RefusalsCarryOnlyTheRuleOrServiceText) {
  struct Case {
    const char* name;
    std::string method, path, body;
    long status;
    // Left empty when the text isn't to be compared; the status and the shape of the answer are
    // still checked.
    std::string error;
  };
  // The first two rows differ in depth: an absent patient fails the "required" rule, while three
  // spaces get past it and are refused with another text. 1001 characters is one over the limit of
  // 1000. The 404 row is the print settings read, whose route sets that status for failures.
  const std::vector<Case> cases = {
      {"absent patient", "POST", "/lab-requests/create", R"({"items":[]})", 400,
       "patientUuid is required"},
      {"spaces for a patient", "POST", "/lab-requests/create", R"({"patientUuid":"   "})", 400,
       "The patient is required"},
      {"1001 characters", "POST", "/lab-requests/create",
       Json{{"patientUuid", kNoSuchUuid}, {"clinicalInfo", std::string(1001, 'a')}}.dump(), 400,
       "Clinical info must be at most 1000 characters"},
      {"no items", "POST", "/lab-requests/create", Json{{"patientUuid", kNoSuchUuid}}.dump(), 400,
       "no items"},
      {"a body that does not decode", "POST", "/lab-requests/create", R"({"urgent":"yes"})", 400,
       ""},
      {"settings of no UUID", "GET", "/lab-requests/print-settings/nope", "", 404,
       "UUID must be a valid UUID"},
      {"settings body without a UUID", "POST", "/lab-requests/print-settings/upsert", "{}", 400,
       "UUID is required"},
      {"an unknown request", "GET", std::string("/lab-requests/") + kNoSuchUuid, "", 400,
       "not found"},
      {"a bad visit", "GET", "/lab-requests/appointments/x/items", "", 400,
       "UUID must be a valid UUID"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, since the checks below are shared by all rows.
    SCOPED_TRACE(c.name);
    auto r = Call(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    Json j = r.json();
    // Exactly two keys, success and error: a refusal carries neither data nor a message.
    EXPECT_EQ(j.size(), 2u) << r.body;
    EXPECT_EQ(j["success"], false);
    if (!c.error.empty()) {
      EXPECT_EQ(j["error"], c.error);
    }
  }
  // A well-formed practitioner UUID without saved settings is no failure: it gets the defaults
  // with status 200, barcode shown and watermark hidden.
  auto defaults = Call("GET", "/lab-requests/print-settings/" + std::string(kNoSuchUuid));
  ASSERT_EQ(defaults.status, 200) << defaults.body;
  EXPECT_EQ(defaults.json()["message"], "Default print settings");
  EXPECT_EQ(defaults.json()["data"], (Json{{"practitionerUuid", kNoSuchUuid},
                                           {"showBarcode", true},
                                           {"watermark", {{"visible", false}}}}));
}

// Follows one request from creation to voiding and then compares the complete audit trail, so an
// unexpected extra entry fails the test too.
TEST_F(LabRequestRoutesTest, ReadingPrintingRecordingAndVoidingAreAudited) {
  const Json request = Create();
  const std::string uuid = request["uuid"];
  const std::string item = request["items"][0]["uuid"];
  auto view = Call("GET", "/lab-requests/" + uuid);
  auto print = Call("GET", "/lab-requests/" + uuid + "/pdf");
  ASSERT_EQ(view.status, 200);
  // The pdf route returns the same body as the read, byte for byte; the two are told apart by
  // their audit entries.
  EXPECT_EQ(print.body, view.body);

  // The path names the item, whatever the body says.
  auto result = Call("POST", "/lab-requests/items/" + item + "/result",
                     Json{{"uuid", kNoSuchUuid}, {"resultText", "Hb 13"}}.dump());
  ASSERT_EQ(result.status, 200) << result.body;
  EXPECT_EQ(result.json()["data"]["uuid"], item);
  EXPECT_EQ(result.json()["data"]["resultText"], "Hb 13");

  // Sent without a body, which voids without a reason; voidReason is then absent from the answer.
  auto voided = Call("POST", "/lab-requests/" + uuid + "/void");
  ASSERT_EQ(voided.status, 200) << voided.body;
  EXPECT_TRUE(voided.json()["data"].contains("voidedAt"));
  EXPECT_FALSE(voided.json()["data"].contains("voidReason"));
  // A request that is already voided counts as not found, and its first void isn't overwritten by
  // the new reason.
  ExpectFailure(Call("POST", "/lab-requests/" + uuid + "/void", R"({"reason":"again"})"), 400,
                "not found");

  // Five entries for six calls: the refused second void leaves none. The dash on the last one
  // stands for the void without a reason.
  EXPECT_EQ(Audit(), (std::vector<std::string>{"create lab_request -", "view lab_request -",
                                               "print lab_request -", "update lab_request_item -",
                                               "delete lab_request -"}));

  // A fresh request is needed to test the reason, as the first can't be voided again.
  const Json second = Create();
  ASSERT_EQ(Call("POST", "/lab-requests/" + std::string(second["uuid"]) + "/void",
                 R"({"reason":"duplicate"})")
                .status,
            200);
  EXPECT_EQ(Audit().back(), "delete lab_request duplicate");
}

// A request on a visit: its own announcement, then each billing line, then the bill.
TEST_F(LabRequestRoutesTest, IssuingOnAVisitAnnouncesTheRequestTheLinesAndTheBill) {
  const std::string nfs = CatalogueService("NFS", "analyse", 800);
  payments::PaymentService payments(h_->db().pool());
  // Gives the visit a payment before the request is issued, so that there is a bill to announce
  // when the billing line is added.
  Must(payments.EnsurePaymentForAppointment(visit_, patient_, practitioner_, std::nullopt,
                                            doctor_uuid_));
  // Forgets whatever the preparation announced, so the list below holds the creation's events
  // alone.
  recorder_.Clear();
  const Json request = Create(
      {{"appointmentUuid", visit_},
       {"items",
        Json::array({{{"name", "NFS"}, {"category", "hematologie"}, {"serviceUuid", nfs}}})}});
  EXPECT_EQ(Events(), (std::vector<std::string>{"lab_request:upsert", "visit_service:upsert",
                                                "payment:upsert"}));
  auto events = recorder_.events();
  // Stops the test here on a wrong count, before events[0] to events[2] are read out of range.
  ASSERT_EQ(events.size(), 3u);
  // Listeners get the same JSON as the caller who created the request.
  EXPECT_EQ(events[0].Data, request);
  EXPECT_EQ(events[1].Data["serviceUuid"], nfs);
  // The bill already includes the new line: a single analysis at 800 makes a total of 800, so the
  // payment is read after the line is stored.
  EXPECT_EQ(events[2].Data["totalAmount"], 800);

  recorder_.Clear();
  ASSERT_EQ(Call("POST", "/lab-requests/" + std::string(request["uuid"]) + "/void").status, 200);
  // Voiding announces the request alone, with no line or payment event after it.
  EXPECT_EQ(Events(), std::vector<std::string>{"lab_request:upsert"});
}

// Goes in through the visit services, not the lab routes: adding a service of category "analyse"
// must open a lab request for the visit. The assistant can do this although /lab-requests/create
// refuses that role.
TEST_F(LabRequestRoutesTest, AddingAnAnalysisToAVisitOpensItsRequest) {
  const std::string tsh = CatalogueService("TSH", "analyse", 1200);
  auto added = Call("POST", "/visit-services/upsert",
                    Json{{"appointmentUuid", visit_}, {"serviceUuid", tsh}}.dump(), assistant_);
  ASSERT_EQ(added.status, 200) << added.body;
  auto items = Call("GET", "/lab-requests/appointments/" + visit_ + "/items");
  ASSERT_EQ(items.status, 200) << items.body;
  // Exactly one item, and the ASSERT guards the [0] reads that follow.
  ASSERT_EQ(items.json()["data"].size(), 1u) << items.body;
  EXPECT_EQ(items.json()["data"][0]["name"], "TSH");
  EXPECT_EQ(items.json()["data"][0]["serviceUuid"], tsh);
  // "1" isn't the text "true", so voided requests stay excluded. The new request is listed because
  // it isn't voided, and it carries the visit it was opened for.
  auto list = Call("GET", "/lab-requests/list?includeVoided=1");
  ASSERT_EQ(list.json()["data"]["labRequests"].size(), 1u);
  EXPECT_EQ(list.json()["data"]["labRequests"][0]["appointmentUuid"], visit_);
}

}  // namespace
}  // namespace norvessa::routes::lab_requests
