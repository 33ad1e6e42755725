// The /documents routes through real HTTPS on loopback: who may issue, preview and void,
// the practitioner completion with its linking refusal, the refusals in their two-key form,
// the audit entries ("view" versus "print") and the announcements of an issue and a void.

#include "routes/documents/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "tests/server/harness.h"

namespace norvessa::routes::documents {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Spelled out again because the text in routes.cpp sits in an unnamed namespace; a change of
// wording there has to be repeated here.
constexpr const char* kLinkingText =
    "Your account isn't linked to a practitioner record, so it can't issue a document. "
    "Ask an admin to link your account to a practitioner first.";

// Each test starts its own server with a doctor linked to a practitioner, an assistant and a
// manager with no link, a second practitioner, and two patients of whom only the second has a
// visit.
class DocumentRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns before anything is set up, so TearDown has to cope with a null harness and
    // an empty saved sink.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    // The harness offers its own broadcaster, but the routes get recorder_ instead, which is how
    // Events() sees their announcements. The routes keep a reference to it, so the recorder has to
    // outlive the server.
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      RegisterRoutes(api, pool, recorder_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    auto doctor = h_->Employee("doctor");
    doctor_ = doctor.token;
    assistant_ = h_->Employee("assistant").token;
    manager_ = h_->Employee("manager").token;
    // This link is what lets the doctor issue without naming a practitioner.
    practitioner_ = Must(h_->db().InsertPractitioner("Dr Haddad", doctor.uuid));
    // A second practitioner makes the "only active one" fallback ambiguous, which the manager's
    // preview relies on.
    Must(h_->db().InsertPractitioner("Dr Second"));
    patient_ = Must(h_->db().InsertPatient("Amina", "Benali"));
    other_patient_ = Must(h_->db().InsertPatient("Karim", "Ziani"));
    // The visit shares the practitioner with the other tests' documents, so the patient is the
    // only mismatch when it is used for patient_.
    other_visit_ = Must(h_->db().InsertAppointment(other_patient_, practitioner_));
  }
  void TearDown() override {
    // The server goes first, while the recorder and the silent log sink it may still use are in
    // place.
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }
  // Unwraps a result, or records a failure and returns a default value so the test runs on. EXPECT
  // is needed here: ASSERT only works in functions that return void.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  // An empty token stands for the doctor's, so this helper cannot send a call without an employee
  // token.
  Response Call(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& token = "") {
    return h_->As(method, "/api/v1/documents" + path, station_, token.empty() ? doctor_ : token,
                  body);
  }
  // Compares the whole body, so an extra key fails as well. Text that is not JSON parses to a
  // discarded value and fails the comparison instead of throwing.
  static void ExpectFailure(const Response& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false),
              (nlohmann::json{{"error", error}, {"success", false}}))
        << r.body;
  }
  // Keys in extra replace or add to the defaults: {"motif": "toux"} keeps the default body "Pour
  // [MOTIF]", which is then issued as "Pour toux".
  Json Issue(const Json& extra = Json::object(), const std::string& token = "") {
    Json body = {{"patientUuid", patient_}, {"docType", "custom"}, {"body", "Pour [MOTIF]"}};
    body.update(extra);
    auto r = Call("POST", "/create", body.dump(), token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["data"];
  }
  // One line per entry, oldest first, with "-" for an entry that has no details.
  std::vector<std::string> Audit() {
    return Must(models::QueryMany<std::string>(
        h_->db().pool(),
        "SELECT operation_type || ' ' || entity_type || ' ' || COALESCE(details, '-') "
        "FROM audit_logs ORDER BY id"));
  }
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const auto& e : recorder_.events()) out.push_back(e.Entity + ":" + e.Operation);
    return out;
  }

  log::Sink prev_sink_;
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, doctor_, assistant_, manager_;
  std::string practitioner_, patient_, other_patient_, other_visit_;
};

TEST_F(DocumentRoutesTest, AnAssistantReadsAndPrintsButDoesNotIssuePreviewOrVoid) {
  const Json d = Issue({{"motif", "toux"}});
  EXPECT_EQ(d["practitionerUuid"], practitioner_) << "the doctor's own profile issued it";
  EXPECT_EQ(d["body"], "Pour toux");
  const std::string uuid = d["uuid"];
  for (const std::string& path : {std::string("/list"), "/" + uuid, "/" + uuid + "/pdf"}) {
    EXPECT_EQ(Call("GET", path, "", assistant_).status, 200) << path;
  }
  for (const std::string& path :
       {std::string("/create"), std::string("/preview"), "/" + uuid + "/void"}) {
    // The body names no patient or text, yet the answer is the role refusal: the role check comes
    // ahead of the handler.
    ExpectFailure(Call("POST", path, "{}", assistant_), 403, "You don't have access to this");
  }
  auto read = Call("GET", "/" + uuid, "", assistant_);
  auto printed = Call("GET", "/" + uuid + "/pdf", "", assistant_);
  EXPECT_EQ(read.json()["data"], printed.json()["data"]);
  // One create, then a view and a print from the loop and again from the pair above. The list call
  // and the three refused posts add nothing.
  EXPECT_EQ(Audit(),
            (std::vector<std::string>{"create document -", "view document -", "print document -",
                                      "view document -", "print document -"}));
  EXPECT_EQ(Events(), (std::vector<std::string>{"document:upsert"}));
}

TEST_F(DocumentRoutesTest, AManagerWithoutALinkedPractitionerNamesOne) {
  // No practitioner is named and the manager has no profile, so completion yields nothing and the
  // route refuses before the service runs.
  ExpectFailure(Call("POST", "/create",
                     Json({{"patientUuid", patient_}, {"docType", "custom"}, {"body", "x"}}).dump(),
                     manager_),
                403, kLinkingText);
  const Json d = Issue({{"practitionerUuid", practitioner_}}, manager_);
  EXPECT_EQ(d["practitionerUuid"], practitioner_);
  // The preview has no such refusal: without a practitioner it looks for the only active
  // one, and there are two here.
  auto preview =
      Call("POST", "/preview", Json({{"patientUuid", patient_}, {"body", "[DOCTOR_NAME]"}}).dump(),
           manager_);
  ExpectFailure(preview, 400,
                "more than one active practitioner; a practitioner must be specified");
}

// The same unknown placeholder stops an issue but stays as written in a preview, where the known
// one beside it is still replaced.
TEST_F(DocumentRoutesTest, PlaceholdersAreCheckedOnIssueAndKeptByPreview) {
  ExpectFailure(
      Call("POST", "/create",
           Json({{"patientUuid", patient_}, {"docType", "custom"}, {"body", "[PATIENT_NAME]"}})
               .dump()),
      400, "Unrecognized placeholder(s): [PATIENT_NAME] -- fix the typo or remove the brackets");
  auto preview = Call(
      "POST", "/preview",
      Json({{"patientUuid", patient_}, {"body", "[PATIENT_NAME] [PATIENT_LAST_NAME]"}}).dump());
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.json()["data"]["body"], "[PATIENT_NAME] Benali");
  // A number where a string belongs fails decoding. Only the presence of an error text is checked,
  // not its wording.
  auto undecoded = Call("POST", "/create", R"({"patientUuid":7})");
  EXPECT_EQ(undecoded.status, 400) << undecoded.body;
  EXPECT_FALSE(undecoded.json()["error"].get<std::string>().empty());
  // Neither the two refused issues nor the successful preview may leave a trace.
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Audit().empty());
}

TEST_F(DocumentRoutesTest, AVisitOfAnotherPatientIsRefused) {
  ExpectFailure(Call("POST", "/create",
                     Json({{"patientUuid", patient_},
                           {"docType", "custom"},
                           {"body", "x"},
                           {"appointmentUuid", other_visit_}})
                         .dump()),
                400, "appointment belongs to another patient");
  EXPECT_TRUE(Events().empty());
}

TEST_F(DocumentRoutesTest, VoidWithoutABodyThenAgain) {
  const std::string uuid = Issue()["uuid"];
  auto voided = Call("POST", "/" + uuid + "/void");
  ASSERT_EQ(voided.status, 200) << voided.body;
  // Without a reason the key is left out of the JSON entirely; voidedAt alone marks the document
  // as voided.
  EXPECT_FALSE(voided.json()["data"].contains("voidReason"));
  EXPECT_TRUE(voided.json()["data"].contains("voidedAt"));
  // A voided document counts as not found for a further void, so the new reason is not recorded.
  ExpectFailure(Call("POST", "/" + uuid + "/void", R"({"reason":"x"})"), 400, "not found");
  const std::string second = Issue()["uuid"];
  ASSERT_EQ(Call("POST", "/" + second + "/void", R"({"reason":"doublon"})").status, 200);
  ExpectFailure(Call("POST", "/not-a-uuid/void"), 400, "Document UUID must be a valid UUID");

  EXPECT_EQ(Call("GET", "/list").json()["data"]["documents"].size(), 0u);
  EXPECT_EQ(Call("GET", "/list?includeVoided=1").json()["data"]["documents"].size(), 0u);
  // A page and a page size that are not numbers do not fail the request; both voided documents
  // still come back.
  EXPECT_EQ(
      Call("GET", "/list?includeVoided=true&page=x&perPage=y").json()["data"]["documents"].size(),
      2u);
  ExpectFailure(Call("GET", "/0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"), 400, "not found");
  // Four entries for two issues and two voids: the repeated void, the malformed UUID and the
  // failed read are absent.
  EXPECT_EQ(Audit(), (std::vector<std::string>{"create document -", "delete document -",
                                               "create document -", "delete document doublon"}));
  EXPECT_EQ(Events(), (std::vector<std::string>{"document:upsert", "document:upsert",
                                                "document:upsert", "document:upsert"}));
  // Index 3 is the last of issue, void, issue, void, so it is the void that gave a reason.
  EXPECT_EQ(recorder_.events()[3].Data["voidReason"], "doublon");
}

}  // namespace
}  // namespace norvessa::routes::documents
