// The /prescriptions routes through real HTTPS on loopback: the role matrix, the rule tables
// and line checks as the interface sees them, 404 against 400, and one audit entry and one
// announcement per successful create and void, none after a refusal.

#include "routes/prescriptions/routes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "routes/prescriptions/test_fixture.h"
#include "tests/server/harness.h"

namespace norvessa::routes::prescriptions {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Well formed, so it gets past the UUID check on the path and makes the lookup itself answer "not
// found"; "not-a-uuid" below stops at the check.
constexpr const char* kNoSuchRx = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Runs a server of its own for each test, with the routes wired to recorder_ and clock_, so a test
// can compare the answer, the database rows and the announcements of one request.
class PrescriptionRoutesTest : public testing::RxFixture {
 protected:
  // The skip comes before anything is made. The server is created unstarted so that Seed can fill
  // its database before the first request can arrive.
  void SetUp() override {
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    options.start = false;
    // The harness's own broadcaster is ignored and recorder_ passed instead; without that,
    // Announced would have nothing to read. The lambda holds this, so the fixture must outlive the
    // server.
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      RegisterRoutes(api, pool, recorder_, clock_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    Seed(h_->db());
    auto started = h_->Start("127.0.0.1");
    ASSERT_TRUE(started) << started.error().message;
    station_ = h_->StationToken();
    for (const char* role : {"assistant", "doctor", "manager", "admin"}) {
      staff_[role] = h_->Employee(role);
    }
  }
  void TearDown() override {
    // The server goes first, while the recorder and clock its routes use still exist. After a skip
    // h_ is null and the reset does nothing.
    h_.reset();
    RxFixture::TearDown();
  }

  // The path is relative to the route group. The default role is doctor, which may write, so a
  // test names a role just where the role matters.
  Response Call(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& role = "doctor") {
    return h_->As(method, "/api/v1/prescriptions" + path, station_, staff_[role].token, body);
  }
  // The size check pins the body to exactly two members, error and success; a refusal that also
  // sent a message or data would fail here.
  static void ExpectRefusal(const Response& r, const std::string& error, long status = 400) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.json().size(), 2u) << r.body;
    EXPECT_EQ(r.json()["error"], error) << r.body;
    EXPECT_EQ(r.json()["success"], false) << r.body;
  }
  // The smallest body a create accepts here. It leaves out the practitioner, the date and the
  // drug's UUID, so the service has to fill in the first two, and each refusal case changes one
  // thing in it.
  Json Body() const {
    return {{"consultationUuid", consultation_},
            {"patientUuid", patient_},
            {"items", Json::array({Json{{"dci", "Paracetamol"},
                                        {"dose", "1 comprime"},
                                        {"duration", "7 jours"},
                                        {"quantity", 2}}})}};
  }
  // Leaves a "create" audit entry and an announcement behind, so a test that looks at later
  // announcements calls Announced() first to drop this one.
  std::string Create() {
    Response r = Call("POST", "/create", Body().dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["data"]["uuid"].get<std::string>();
  }
  std::int64_t Audits(const std::string& operation) {
    return Must(models::QueryOne<std::int64_t>(
        h_->db().pool(), "SELECT COUNT(*) FROM audit_logs WHERE operation_type = ?", operation));
  }
  // The prescriptions announced since the last call, in order.
  std::vector<Json> Announced() {
    std::vector<Json> out;
    for (const auto& e : recorder_.events()) {
      EXPECT_EQ(e.Entity, "prescription");
      EXPECT_EQ(e.Operation, "upsert");
      // The event's own UUID and the one inside its payload must name the same prescription.
      EXPECT_EQ(e.Data["uuid"], e.UUID);
      out.push_back(e.Data);
    }
    recorder_.Clear();
    return out;
  }

  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  std::map<std::string, norvessa::testing::Staff> staff_;
};

// The refused bodies are valid ones, so the role alone can be the cause of the 403.
TEST_F(PrescriptionRoutesTest, AnAssistantReadsButWritesNothing) {
  const std::string rx = Create();
  Announced();
  const std::vector<std::pair<std::string, std::string>> writes = {
      {"/create", Body().dump()},
      {"/favorites/toggle", Json{{"drugUuid", drug_}, {"favorite", true}}.dump()},
      {"/" + rx + "/void", "{}"},
  };
  for (const auto& [path, body] : writes) {
    SCOPED_TRACE(path);
    ExpectRefusal(Call("POST", path, body, "assistant"), "You don't have access to this", 403);
  }
  for (const std::string& path :
       {std::string("/list"), std::string("/quick-picks?practitionerUuid=") + practitioner_,
        "/" + rx, "/" + rx + "/pdf"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Call("GET", path, "", "assistant").status, 200);
  }
  // Still just the prescription made by Create() as doctor, counted before the manager and admin
  // add theirs.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM prescriptions"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM practitioner_drug_favorites"), 0);
  EXPECT_TRUE(Announced().empty());
  for (const char* role : {"manager", "admin"}) {
    EXPECT_EQ(Call("POST", "/create", Body().dump(), role).status, 200) << role;
  }
}

// Each case breaks one thing in a valid body. A missing and an empty consultation give the same
// text, while one made of spaces gets past that check and is refused with another.
TEST_F(PrescriptionRoutesTest, CreateRefusalsCarryOnlyTheError) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"NoConsultation", [](Json& b) { b.erase("consultationUuid"); },
       "consultationUuid is required"},
      {"EmptyConsultation", [](Json& b) { b["consultationUuid"] = ""; },
       "consultationUuid is required"},
      {"SpacesConsultation", [](Json& b) { b["consultationUuid"] = "   "; },
       "The consultation is required"},
      {"ConsultationNotUuid", [](Json& b) { b["consultationUuid"] = "abc"; },
       "Consultation UUID must be a valid UUID"},
      {"LongPlace", [](Json& b) { b["place"] = std::string(201, 'p'); },
       "Place must be at most 200 characters"},
      {"BadDay", [](Json& b) { b["prescribedAt"] = "2026-13-01"; },
       "Prescribed date must be a valid date"},
      {"NoItems", [](Json& b) { b["items"] = Json::array(); }, "no items"},
      {"SecondLineWithoutDose",
       [](Json& b) {
         Json line = b["items"][0];
         line["dose"] = "  ";
         b["items"].push_back(line);
       },
       "missing dose"},
      {"NarcoticRenewed",
       [](Json& b) {
         // Upper case on purpose: the list name is compared without regard to case. One renewal is
         // enough for the refusal.
         b["items"][0]["drugList"] = "NARCOTIC";
         b["items"][0]["renewals"] = 1;
       },
       "Line 1 is a narcotic and cannot be renewed"},
      {"OtherPatientsConsultation",
       [this](Json& b) { b["consultationUuid"] = other_consultation_; },
       "consultation belongs to another patient"},
      {"NotARecord", [](Json& b) { b["items"] = "x"; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = Body();
    c.change(body);
    Response r = Call("POST", "/create", body.dump());
    // An empty error marks a body of the wrong shape, a string where the array of items belongs;
    // its text is left open and just the status and the success flag are checked.
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(r.json()["success"], false);
    } else {
      ExpectRefusal(r, c.error);
    }
  }
  EXPECT_EQ(Call("POST", "/create", "").status, 400);
  // Counted once after all the refusals, so a row or audit entry left by any of them would show
  // here.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM prescriptions"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs"), 0);
  EXPECT_TRUE(Announced().empty());
}

TEST_F(PrescriptionRoutesTest, ACreateIsAuditedAndAnnouncedOnce) {
  Response r = Call("POST", "/create", Body().dump());
  ASSERT_EQ(r.status, 200) << r.body;
  const Json data = r.json()["data"];
  EXPECT_EQ(r.json()["message"], "Prescription saved successfully");
  // The number is drawn from clock_ and from the count of prescriptions in the year, so this value
  // holds as long as the fixture's clock and seed stay as they are.
  EXPECT_EQ(data["ordonnanceNumber"], "1820260000001");
  EXPECT_EQ(data["practitionerUuid"], practitioner_);  // the consultation's
  EXPECT_EQ(data["items"][0]["quantity"], 2);
  EXPECT_EQ(data["isVoided"], false);
  EXPECT_EQ(Audits("create"), 1);
  auto events = Announced();
  ASSERT_EQ(events.size(), 1u);
  // The whole payload is compared, so other stations receive exactly what the caller was answered.
  EXPECT_EQ(events[0], data);
}

// A malformed UUID in the path is a 404 for a read, with the validator's text; the same text on a
// void comes with 400.
TEST_F(PrescriptionRoutesTest, ReadsAnswer404ForABadPathOrAnUnknownPrescription) {
  for (const char* suffix : {"", "/pdf"}) {
    SCOPED_TRACE(suffix);
    ExpectRefusal(Call("GET", std::string("/not-a-uuid") + suffix), "UUID must be a valid UUID",
                  404);
    ExpectRefusal(Call("GET", std::string("/") + kNoSuchRx + suffix), "not found", 404);
  }
  // Checked before Create() adds its own entry: a read that finds nothing leaves no trace in the
  // audit.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs"), 0);

  const std::string rx = Create();
  // Two prints must give two entries, so repeats are not merged, and a print must not count as a
  // view as well.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Call("GET", "/" + rx + "/pdf").status, 200);
  Response view = Call("GET", "/" + rx);
  EXPECT_EQ(view.json()["message"], "Prescription retrieved successfully");
  EXPECT_EQ(Audits("print"), 2);
  EXPECT_EQ(Audits("view"), 1);
}

TEST_F(PrescriptionRoutesTest, AVoidIsAuditedWithItsReasonAndAnnounced) {
  const std::string rx = Create();
  Announced();
  // An empty body is refused, while "{}" is accepted further down: the reason may be left out, the
  // JSON object may not.
  Response empty = Call("POST", "/" + rx + "/void", "");
  EXPECT_EQ(empty.status, 400) << empty.body;
  ExpectRefusal(Call("POST", "/" + std::string("nope") + "/void", "{}"),
                "UUID must be a valid UUID");
  // One character over the limit of 500.
  ExpectRefusal(Call("POST", "/" + rx + "/void",
                     Json{{"reason", std::string(501, 'r')}}.dump()),
                "Reason must be at most 500 characters");
  EXPECT_EQ(Audits("delete"), 0);
  EXPECT_TRUE(Announced().empty());

  Response voided = Call("POST", "/" + rx + "/void", Json{{"reason", "wrong patient"}}.dump());
  ASSERT_EQ(voided.status, 200) << voided.body;
  EXPECT_EQ(voided.json()["data"]["isVoided"], true);
  // A void is stored in the audit under the operation "delete", with the reason as its details.
  auto details = Must(models::QueryOne<std::optional<std::string>>(
      h_->db().pool(), "SELECT details FROM audit_logs WHERE operation_type = 'delete'"));
  EXPECT_EQ(details, std::optional<std::string>("wrong patient"));
  auto events = Announced();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["voidReason"], "wrong patient");

  // A prescription already voided answers like an unknown one, and the second attempt adds no
  // entry and no announcement.
  ExpectRefusal(Call("POST", "/" + rx + "/void", "{}"), "not found");
  EXPECT_EQ(Audits("delete"), 1);
  EXPECT_TRUE(Announced().empty());

  // A void without a reason.
  const std::string other = Create();
  Response plain = Call("POST", "/" + other + "/void", "{}");
  ASSERT_EQ(plain.status, 200) << plain.body;
  // Without a reason the key is absent from the answer, not present as null.
  EXPECT_FALSE(plain.json()["data"].contains("voidReason"));
}

TEST_F(PrescriptionRoutesTest, ListQueryValues) {
  const std::string kept = Create();
  const std::string voided = Create();
  ASSERT_EQ(Call("POST", "/" + voided + "/void", "{}").status, 200);
  auto listed = [&](const std::string& query) {
    Response r = Call("GET", "/list" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    const Json j = r.json();
    std::vector<std::string> out;
    for (const auto& s : j["data"]["prescriptions"]) out.push_back(s["uuid"]);
    return out;
  };
  // Just the exact text "true" brings in voided prescriptions; "TRUE" and "1" are read as false
  // and not refused.
  EXPECT_EQ(listed("?includeVoided=true").size(), 2u);
  for (const char* q : {"", "?includeVoided=TRUE", "?includeVoided=1"}) {
    EXPECT_EQ(listed(q), std::vector<std::string>{kept}) << q;
  }
  // Values that are not numbers fall back to page 1 and 50 per page instead of failing the
  // request.
  Response page = Call("GET", "/list?page=abc&perPage=x");
  EXPECT_EQ(page.json()["data"]["pagination"]["page"], 1);
  EXPECT_EQ(page.json()["data"]["pagination"]["perPage"], 50);
}

TEST_F(PrescriptionRoutesTest, ToggleAnswersTheQuickPicksAndIsNeitherAuditedNorAnnounced) {
  Response on = Call("POST", "/favorites/toggle",
                     Json{{"drugUuid", drug_}, {"favorite", true},
                          {"practitionerUuid", practitioner_}}
                         .dump());
  ASSERT_EQ(on.status, 200) << on.body;
  ASSERT_EQ(on.json()["data"]["drugs"].size(), 1u);
  EXPECT_EQ(on.json()["data"]["drugs"][0]["isFavorite"], true);
  // A drug without a registration date leaves the key out.
  EXPECT_FALSE(on.json()["data"]["drugs"][0].contains("registeredAt"));
  ExpectRefusal(Call("POST", "/favorites/toggle", Json{{"drugUuid", "x"}}.dump()),
                "Drug UUID must be a valid UUID");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs"), 0);
  EXPECT_TRUE(Announced().empty());

  // An unreadable limit is no error either. The assistant gets the favourite the doctor set,
  // because picks belong to the practitioner in the query and not to the employee who is logged
  // in.
  Response picks =
      Call("GET", "/quick-picks?limit=abc&practitionerUuid=" + practitioner_, "", "assistant");
  ASSERT_EQ(picks.status, 200) << picks.body;
  EXPECT_EQ(picks.json()["data"]["drugs"].size(), 1u);
}

}  // namespace
}  // namespace norvessa::routes::prescriptions
