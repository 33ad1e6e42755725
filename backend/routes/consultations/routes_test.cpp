// The /consultations routes through real HTTPS on loopback: who may save and delete, the
// acting practitioner, the exact refusals, the audit entries and what a save announces.

#include "routes/consultations/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "tests/server/harness.h"

namespace norvessa::routes::consultations {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Written out again because the constant in routes.cpp is local to that file; a change of wording
// there makes the refusal test fail.
constexpr const char* kUnlinked =
    "Your account isn't linked to a practitioner record, so it can't author a consultation. "
    "Ask an admin to link your account to a practitioner first.";

// Starts a server for each test with a station, an assistant, a manager, two doctors and one
// patient. Both doctors are linked to a practitioner; the manager is not, and the 403 for an
// unlinked account depends on that.
class ConsultationRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test touches the empty `h_`.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    ServerHarness::Options options;
    // The harness's own broadcaster is ignored and `recorder_` takes its place, so the tests can
    // read what a save announced.
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      RegisterRoutes(api, pool, recorder_);
    };
    auto made = ServerHarness::Create(std::move(options));
    // ASSERT leaves SetUp on failure, before `*made` is moved out.
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    assistant_ = h_->Employee("assistant").token;
    manager_ = h_->Employee("manager").token;
    auto doctor = h_->Employee("doctor");
    doctor_ = doctor.token;
    doctor_uuid_ = doctor.uuid;
    auto colleague = h_->Employee("doctor");
    colleague_ = colleague.token;
    // The link is the employee's uuid; through it a doctor's save finds its author when the body
    // names none.
    practitioner_ = Must(h_->db().InsertPractitioner("Dr Haddad", doctor.uuid));
    colleague_practitioner_ = Must(h_->db().InsertPractitioner("Dr Saadi", colleague.uuid));
    patient_ = Must(h_->db().InsertPatient("Amina", "Benali"));
  }

  template <class T>
  static T Must(Result<T> r) {
    // ASSERT can't be used in a function that returns a value, so a failure is recorded here and
    // the caller goes on with an empty T.
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  Response Call(const std::string& method, const std::string& path, const std::string& token,
                const Json& body = nullptr) {
    // A null body, the default, is sent as an empty text, while an empty object would go out as
    // "{}".
    return h_->As(method, "/api/v1/consultations" + path, station_, token,
                  body.is_null() ? "" : body.dump());
  }
  static void ExpectRefusal(const Response& r, int status, const std::string& error) {
    // The parsed body is compared whole, so an extra key such as "data" fails the test as well.
    EXPECT_EQ(r.status, status) << r.body;
    // Key order aside: the role guard writes its own body.
    EXPECT_EQ(nlohmann::json::parse(r.body),
              (nlohmann::json{{"error", error}, {"success", false}}));
  }
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(h_->db().pool(), sql));
  }
  std::string Text(const std::string& sql) {
    return Must(models::QueryOne<std::string>(h_->db().pool(), sql));
  }
  // Saves a consultation for the shared patient and gives its uuid, or an empty text if the answer
  // has none. A successful call also leaves one event in `recorder_`, which the tests that count
  // events must include.
  std::string Create(const std::string& token, Json body = Json::object()) {
    body["patientUuid"] = patient_;
    Response r = Call("POST", "/upsert", token, body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["data"].value("uuid", "");
  }

  // Declared above `h_` so that it is destroyed after the server, whose handlers hold a reference
  // to it.
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, assistant_, manager_, doctor_, doctor_uuid_, colleague_;
  std::string practitioner_, colleague_practitioner_, patient_;
};

TEST_F(ConsultationRoutesTest, ADoctorsCreateIsAuthoredAuditedAndAnnounced) {
  Response made = Call("POST", "/upsert", doctor_,
                       {{"patientUuid", patient_},
                        {"consultationDate", " 2026-03-04"},
                        {"weight", " 70 "}});
  ASSERT_EQ(made.status, 200) << made.body;
  const Json body = made.json();
  EXPECT_EQ(body["message"], "Consultation saved successfully");
  const std::string uuid = body["data"]["uuid"];
  // The body named no practitioner, so this is the one linked to the doctor's account.
  EXPECT_EQ(body["data"]["practitionerUuid"], practitioner_);
  EXPECT_EQ(body["data"]["consultationDate"], "2026-03-04");
  // The rules accept the weight with its spaces and the service stores it as sent; the date above
  // lost its space in the controller.
  EXPECT_EQ(body["data"]["weight"], " 70 ");
  EXPECT_EQ(body["data"]["patientName"], "Benali Amina");
  // Exactly one entry: the handler logs a creation and the service does not.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'create' AND "
                  "entity_type = 'consultation' AND entity_uuid = '" + uuid + "' AND "
                  "employee_uuid = '" + doctor_uuid_ + "'"),
            1);
  // ASSERT, because the next lines index the first event.
  ASSERT_EQ(recorder_.events().size(), 1u);
  EXPECT_EQ(recorder_.events()[0].Entity, "consultation");
  EXPECT_EQ(recorder_.events()[0].Operation, "upsert");
  EXPECT_EQ(recorder_.events()[0].Data.at("uuid"), uuid);

  // An assistant reads and lists; the read is audited.
  Response got = Call("GET", "/" + uuid, assistant_);
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.json()["message"], "Consultation retrieved successfully");
  // One entry for the GET alone; the reload inside the save is not logged as a view.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'view'"), 1);
  // A limit that is not a number is not refused, and the list still holds the one consultation.
  Response listed = Call("GET", "/list?limit=abc", assistant_);
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.json()["data"].size(), 1u);
}

TEST_F(ConsultationRoutesTest, AColleaguesEditKeepsTheAuthor) {
  const std::string uuid = Create(doctor_);
  // The colleague has a practitioner too, so an edit that took the acting doctor as author would
  // show up here.
  Response edited = Call("POST", "/upsert", colleague_,
                         {{"uuid", uuid}, {"patientUuid", patient_}, {"motif", "Cough"}});
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.json()["data"]["practitionerUuid"], practitioner_);
  EXPECT_EQ(edited.json()["data"]["motif"], "Cough");
  // Named, the practitioner changes.
  Response named = Call("POST", "/upsert", colleague_,
                        {{"uuid", uuid},
                         {"patientUuid", patient_},
                         {"practitionerUuid", colleague_practitioner_}});
  ASSERT_EQ(named.status, 200) << named.body;
  EXPECT_EQ(named.json()["data"]["practitionerUuid"], colleague_practitioner_);
  // One event from Create and one from each of the two edits.
  EXPECT_EQ(recorder_.events().size(), 3u);
}

TEST_F(ConsultationRoutesTest, RefusalsAreTheTwoKeyBody) {
  // A real consultation, so the assistant's deletion below is refused for the role and not for a
  // missing row.
  const std::string uuid = Create(doctor_);
  struct Case {
    const char* name;
    std::string method, path, token;
    Json body;
    int status;
    // Empty when the text is not compared; the loop then checks the status and the success flag
    // alone.
    std::string error;
  };
  // Neighbouring cases differ in one respect. An empty patient and a blank one are refused with
  // different texts, and a malformed uuid gives 404 on a read but 400 on a deletion.
  const std::vector<Case> cases = {
      {"empty patient", "POST", "/upsert", doctor_, {{"patientUuid", ""}}, 400,
       "patientUuid is required"},
      {"blank patient", "POST", "/upsert", doctor_, {{"patientUuid", "   "}}, 400,
       "Patient is required"},
      {"follow-up", "POST", "/upsert", doctor_,
       {{"patientUuid", patient_}, {"followUpDate", "soon"}}, 400,
       "Follow-up date must be a valid date"},
      {"body", "POST", "/upsert", doctor_, {{"patientUuid", 5}}, 400, ""},
      {"assistant saves", "POST", "/upsert", assistant_, {{"patientUuid", patient_}}, 403,
       "You don't have access to this"},
      {"unlinked manager", "POST", "/upsert", manager_, {{"patientUuid", patient_}}, 403,
       kUnlinked},
      {"assistant deletes", "DELETE", "/" + uuid, assistant_, nullptr, 403,
       "You don't have access to this"},
      {"read of a bad uuid", "GET", "/not-a-uuid", assistant_, nullptr, 404,
       "UUID must be a valid UUID"},
      {"by-appointment without one", "GET", "/by-appointment/" + helpers::GenerateUUID(),
       assistant_, nullptr, 404, "not found"},
      {"read of an unknown uuid", "GET", "/" + helpers::GenerateUUID(), assistant_, nullptr, 404,
       "not found"},
      {"delete of a bad uuid", "DELETE", "/x", doctor_, nullptr, 400,
       "UUID must be a valid UUID"},
  };
  for (const auto& c : cases) {
    Response r = Call(c.method, c.path, c.token, c.body);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, c.status) << c.name;
      EXPECT_EQ(r.json()["success"], false) << c.name;
      continue;
    }
    // Names the case in a failure, since the checks inside ExpectRefusal are the same lines for
    // all of them.
    SCOPED_TRACE(c.name);
    ExpectRefusal(r, c.status, c.error);
  }
  // The row and the event both come from Create above: no refused request saved or announced
  // anything, and the refused deletions announced nothing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM consultations"), 1);
  EXPECT_EQ(recorder_.events().size(), 1u);
}

TEST_F(ConsultationRoutesTest, AManagerNamingAPractitionerSavesAndDeleteWorksOnce) {
  // The same manager is refused in the test above; naming a practitioner is what lets this save
  // through.
  Response made = Call("POST", "/upsert", manager_,
                       {{"patientUuid", patient_}, {"practitionerUuid", practitioner_}});
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string uuid = made.json()["data"]["uuid"];
  Response deleted = Call("DELETE", "/" + uuid, doctor_);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.json()["data"]["uuid"], uuid);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'delete'"), 1);
  // The deleted row is no longer found, so the second call fails at the service's load, with the
  // deletion route's 400.
  ExpectRefusal(Call("DELETE", "/" + uuid, doctor_), 400, "not found");
  // The single event is the manager's save.
  EXPECT_EQ(recorder_.events().size(), 1u) << "a delete is not announced";
}

}  // namespace
}  // namespace norvessa::routes::consultations
