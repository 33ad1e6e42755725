// The /waitlist routes through real HTTPS on loopback: each route's answer and its exact
// refusals, the audit entries the handlers write, what is announced after each change, and
// the list's query.

#include "routes/waitlist/routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"
#include "tests/server/harness.h"

namespace norvessa::routes::waitlist {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Starts a server for each test with the waiting-list routes on it, one assistant signed in, a
// practitioner and a patient. Requests go through Call as that assistant, and a recorder stands in
// for the broadcaster so that tests can read what was announced.
class WaitlistRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also keeps the test body from running, so a machine without the needed
    // network setup reports a skip and not a failure.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    ServerHarness::Options options;
    // The harness's own broadcaster is ignored and the routes get `recorder_`, otherwise the
    // announcements could not be read back.
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      RegisterRoutes(api, pool, recorder_);
    };
    auto made = ServerHarness::Create(std::move(options));
    // A fatal failure in SetUp stops the test before its body, so `h_` is not used when it was
    // never made.
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    auto assistant = h_->Employee("assistant");
    assistant_ = assistant.token;
    assistant_uuid_ = assistant.uuid;
    practitioner_ = Must(h_->db().InsertPractitioner("Dr Haddad"));
    patient_ = Must(h_->db().InsertPatient("Amina", "Benali"));
  }

  template <class T>
  static T Must(Result<T> r) {
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
    // void. A failure is recorded and the caller goes on with a default value.
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  Response Call(const std::string& method, const std::string& path, const Json& body = nullptr) {
    // A null body is sent as an empty string, not as the JSON text "null".
    return h_->As(method, "/api/v1/waitlist" + path, station_, assistant_,
                  body.is_null() ? "" : body.dump());
  }
  static void ExpectRefusal(const Response& r, int status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    // Compares the whole object, so a refusal that also carried "message" or "data" would fail.
    EXPECT_EQ(r.json(), (Json{{"error", error}, {"success", false}})) << r.body;
  }
  void Exec(const std::string& sql) {
    auto st = h_->db().Exec(sql);
    // Ends this helper only; the calling test carries on with the failure recorded.
    ASSERT_TRUE(st) << st.error().message;
  }
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(h_->db().pool(), sql));
  }
  // Times are relative to now, so each call gives a different instant. A test that compares the
  // value later must keep it in a variable.
  static std::string InMinutes(int m) {
    return helpers::FormatISOTimestamp(std::chrono::system_clock::now() + std::chrono::minutes(m));
  }
  // Saves with the patient alone, so the other fields take their defaults and the entry starts as
  // "waiting".
  std::string NewEntry(const std::string& patient) {
    Response made = Call("POST", "/upsert", {{"patientUuid", patient}});
    EXPECT_EQ(made.status, 200) << made.body;
    return made.json()["data"]["uuid"].get<std::string>();
  }
  // The details of the audit entries of `uuid` with that operation, oldest first ("" for none).
  std::vector<std::string> AuditDetails(const std::string& operation, const std::string& uuid) {
    auto rows = models::QueryMany<std::optional<std::string>>(
        h_->db().pool(),
        "SELECT details FROM audit_logs WHERE operation_type = ? AND entity_uuid = ? ORDER BY id",
        operation, uuid);
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::string> out;
    // A failed query has already been reported above and yields an empty list here, so no error
    // result is dereferenced.
    for (const auto& d : rows ? *rows : std::vector<std::optional<std::string>>{}) {
      out.push_back(d.value_or(""));
    }
    return out;
  }
  std::vector<std::string> EventTypes() {
    std::vector<std::string> out;
    for (const auto& e : recorder_.events()) out.push_back(e.Entity + ":" + e.Operation);
    return out;
  }

  // Declared before `h_`, hence destroyed after it: the server's handlers hold a reference to this
  // recorder.
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, assistant_, assistant_uuid_, practitioner_, patient_;
};

// Follows one entry through its whole life: saved, listed, contacted, booked, edited and deleted.
// Each step relies on the state left by the one before, so the order matters.
TEST_F(WaitlistRoutesTest, AnAssistantUsesEveryRoute) {
  // Mixed case and surrounding spaces are sent on purpose; the expectations below want "urgent",
  // "morning" and the bare date.
  Response made = Call("POST", "/upsert",
                       {{"patientUuid", patient_},
                        {"priority", "URGENT"},
                        {"preferredPeriod", "Morning"},
                        {"preferredFrom", " 2030-01-02 "},
                        {"reason", "Douleur"}});
  ASSERT_EQ(made.status, 200) << made.body;
  Json body = made.json();
  EXPECT_EQ(body["message"], "Waitlist entry saved successfully");
  EXPECT_FALSE(body.contains("error"));
  const std::string uuid = body["data"]["uuid"];
  EXPECT_EQ(body["data"]["status"], "waiting");
  EXPECT_EQ(body["data"]["priority"], "urgent");
  EXPECT_EQ(body["data"]["preferredPeriod"], "morning");
  EXPECT_EQ(body["data"]["preferredFrom"], "2030-01-02");
  EXPECT_EQ(body["data"]["daysWaiting"], 0);
  EXPECT_FALSE(body["data"].contains("appointmentUuid"));
  // Exactly one entry, with no details. A second one would mean that the handler audits the
  // creation as well as the service.
  EXPECT_EQ(AuditDetails("create", uuid), std::vector<std::string>{""});

  Response listed = Call("GET", "/list?priority=urgent");
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.json()["message"], "Waitlist retrieved successfully");
  ASSERT_EQ(listed.json()["data"].size(), 1u);

  Response board = Call("GET", "/board");
  ASSERT_EQ(board.status, 200) << board.body;
  EXPECT_EQ(board.json()["data"]["stats"]["urgentOpen"], 1);
  EXPECT_EQ(board.json()["data"]["entries"].size(), 1u);

  Response got = Call("GET", "/" + uuid);
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.json()["message"], "Waitlist entry retrieved successfully");
  EXPECT_EQ(got.json()["data"]["patientName"], "Benali Amina");

  Response contacted = Call("POST", "/status", {{"uuid", uuid}, {"status", "contacted"}});
  ASSERT_EQ(contacted.status, 200) << contacted.body;
  // The count goes from 0 to 1 on the first contact.
  EXPECT_EQ(contacted.json()["data"]["contactAttempts"], 1);

  // Drops the events of the save and the status change, so that only those of the booking are
  // compared.
  recorder_.Clear();
  const std::string at = InMinutes(90);
  Response booked = Call("POST", "/schedule", {{"uuid", uuid}, {"scheduledAt", at}});
  ASSERT_EQ(booked.status, 200) << booked.body;
  body = booked.json();
  EXPECT_EQ(body["message"], "Appointment booked successfully");
  const std::string visit = body["data"]["appointmentUuid"];
  EXPECT_EQ(body["data"]["scheduledAt"], at);
  EXPECT_EQ(body["data"]["entry"]["status"], "scheduled");
  EXPECT_EQ(body["data"]["entry"]["appointmentUuid"], visit);
  EXPECT_EQ(body["data"]["entry"]["appointmentScheduledAt"], at);
  // The waitlist upsert first, then the whole visit record, as the interface files it.
  auto events = recorder_.events();
  ASSERT_EQ(EventTypes(), (std::vector<std::string>{"waitlist:upsert", "appointment:upsert"}));
  // The announced entry equals the one in the answer, booked status and link included.
  EXPECT_EQ(events[0].Data, body["data"]["entry"]);
  EXPECT_EQ(events[1].UUID, visit);
  EXPECT_EQ(events[1].Data["uuid"], visit);
  EXPECT_EQ(events[1].Data["scheduledAt"], at);
  EXPECT_EQ(events[1].Data["patientName"], "Benali Amina");
  EXPECT_EQ(events[1].Data["status"], "scheduled");
  // The booking sent no notes, so the visit takes the entry's reason.
  EXPECT_EQ(events[1].Data["notes"], "Douleur");
  // The trail says "open" although the entry stood at "contacted": the handler writes a fixed
  // former status for a booking.
  EXPECT_EQ(AuditDetails("update", uuid).back(), "status: open \u2192 scheduled");
  EXPECT_EQ(AuditDetails("create", visit), std::vector<std::string>{""});
  // One creation entry in all, so the appointment service did not add one of its own.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE entity_type = 'appointment'"), 1);

  // An edit is audited by the service with its change list, and never moves the status.
  Response edited =
      Call("POST", "/upsert",
           {{"uuid", uuid}, {"patientUuid", patient_}, {"priority", "soon"}, {"reason", ""}});
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.json()["data"]["status"], "scheduled");
  // This field was left out of the edit and keeps its stored value, whereas the empty reason was
  // sent and therefore replaces "Douleur".
  EXPECT_EQ(edited.json()["data"]["preferredPeriod"], "morning");
  EXPECT_EQ(AuditDetails("update", uuid).back(),
            "priority: urgent \u2192 soon; reason: Douleur \u2192 \u2014");

  recorder_.Clear();
  Response deleted = Call("DELETE", "/" + uuid);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.json()["message"], "Waitlist entry deleted successfully");
  EXPECT_EQ(AuditDetails("delete", uuid), std::vector<std::string>{""});
  ASSERT_EQ(EventTypes(), std::vector<std::string>{"waitlist:delete"});
  // The message built from a delete event carries the UUID as its only data.
  EXPECT_EQ(broadcast::ToMessage(recorder_.events().back()).Data, (Json{{"uuid", uuid}}));
  // The visit it became stays.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM appointments WHERE deleted_at IS NULL"), 1);
}

// Runs a table of refused requests, with one accepted among them, and then checks that the
// refusals left no trace in the events or the tables.
TEST_F(WaitlistRoutesTest, RefusalsAreTheTwoKeyBody) {
  // Three entries in different states: this one is cancelled below, the next is deleted, and
  // `busy` stays waiting for a patient who already has a visit.
  const std::string entry = NewEntry(patient_);
  const std::string deleted = NewEntry(Must(h_->db().InsertPatient("Karim", "Zeroual")));
  ASSERT_EQ(Call("DELETE", "/" + deleted).status, 200);
  // A patient with a visit already booked for the time asked.
  const std::string busy_patient = Must(h_->db().InsertPatient("Nadia", "Kaci"));
  // This visit is at 61 minutes and the case below asks for 60, so the refusal does not depend on
  // the two times being equal.
  Must(h_->db().InsertAppointment(busy_patient, practitioner_, InMinutes(61)));
  const std::string busy = NewEntry(busy_patient);
  // Set by SQL, so neither an audit entry nor an event comes from it.
  Exec("UPDATE waitlist SET status = 'cancelled' WHERE uuid = '" + entry + "'");
  recorder_.Clear();

  const Json p = {{"patientUuid", patient_}};
  // Works on a copy of `p`, so a field added for one case does not leak into the next.
  auto with = [&](const char* key, Json value) {
    Json body = p;
    body[key] = std::move(value);
    return body;
  };
  std::string arabic;
  // The letter takes two bytes in UTF-8, so 500 of them make 1000 bytes. Accepting them, and
  // refusing 501 characters, shows that the limit counts characters and not bytes.
  for (int i = 0; i < 500; ++i) arabic += "\u0639";
  struct Case {
    const char* name;
    std::string method, path;
    Json body;
    int status;
    std::string error;  // empty: accepted
  };
  // An empty and a blank patient are both refused but with different texts, and a malformed UUID
  // gives 404 on GET and 400 on DELETE; the table pins each pair.
  const std::vector<Case> cases = {
      {"empty patient", "POST", "/upsert", {{"patientUuid", ""}}, 400, "patientUuid is required"},
      {"blank patient", "POST", "/upsert", {{"patientUuid", "   "}}, 400, "Patient is required"},
      {"thirtieth of February", "POST", "/upsert", with("preferredFrom", "2026-02-30"), 400,
       "Earliest date must be a valid date"},
      {"one-digit month", "POST", "/upsert", with("preferredFrom", "2026-3-01"), 400,
       "Earliest date must be a valid date"},
      {"500 Arabic letters", "POST", "/upsert", with("reason", arabic), 200, ""},
      {"501 characters", "POST", "/upsert", with("reason", arabic + "x"), 400,
       "Reason must be at most 500 characters"},
      {"priority", "POST", "/upsert", with("priority", "asap"), 400,
       "Priority must be urgent, soon or routine"},
      {"no time to book",
       "POST",
       "/schedule",
       {{"uuid", entry}, {"scheduledAt", " "}},
       400,
       "A date and time is required"},
      {"get malformed", "GET", "/not-a-uuid", nullptr, 404, "UUID must be a valid UUID"},
      {"delete malformed", "DELETE", "/not-a-uuid", nullptr, 400, "UUID must be a valid UUID"},
      {"get deleted", "GET", "/" + deleted, nullptr, 404, "not found"},
      {"status of deleted",
       "POST",
       "/status",
       {{"uuid", deleted}, {"status", "waiting"}},
       400,
       "not found"},
      {"book deleted",
       "POST",
       "/schedule",
       {{"uuid", deleted}, {"scheduledAt", InMinutes(60)}},
       400,
       "not found"},
      {"delete deleted", "DELETE", "/" + deleted, nullptr, 400, "not found"},
      {"refused transition",
       "POST",
       "/status",
       {{"uuid", entry}, {"status", "contacted"}},
       400,
       "invalid status transition"},
      {"second visit of the day",
       "POST",
       "/schedule",
       {{"uuid", busy}, {"scheduledAt", InMinutes(60)}},
       400,
       "failed to create the appointment"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Response r = Call(tc.method, tc.path, tc.body);
    // An accepted case is held to 200 here, whatever its `status` field says.
    if (tc.error.empty()) {
      EXPECT_EQ(r.status, 200) << r.body;
    } else {
      ExpectRefusal(r, tc.status, tc.error);
    }
  }
  // Only the accepted save was announced; the refused booking changed nothing.
  EXPECT_EQ(EventTypes(), std::vector<std::string>{"waitlist:upsert"});
  // The one visit is the one inserted above; the refused bookings added none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM appointments"), 1);
  // The entry whose booking failed still waits and has no link, so it can be booked later.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM waitlist WHERE uuid = '" + busy +
                  "' AND status = 'waiting' AND appointment_uuid IS NULL"),
            1);
  // Not valid JSON. Only the status and the number of keys are checked, not the wording of the
  // error.
  Response garbage = h_->As("POST", "/api/v1/waitlist/status", station_, assistant_, "{");
  EXPECT_EQ(garbage.status, 400);
  EXPECT_EQ(garbage.json().size(), 2u);
}

// Walks one entry through status changes, including two that repeat the stored status, then
// through a booking and a reopening.
TEST_F(WaitlistRoutesTest, EachStatusChangeIsAuditedAndAnnounced) {
  struct Step {
    std::string status;
    std::string stored;
    std::int64_t attempts;
    std::string details;  // of this step's audit entry
  };
  // Each step starts from the status the last one left. The attempt count rises on each
  // "contacted" and stays at 2 when the entry goes back to waiting.
  const std::vector<Step> steps = {
      {"Contacted", "contacted", 1, "status: waiting \u2192 contacted"},
      {"contacted", "contacted", 2, ""},  // a second call: one more attempt, no details
      {"waiting", "waiting", 2, "status: contacted \u2192 waiting"},
      {"waiting", "waiting", 2, ""},  // already there: nothing written, still audited
  };
  const std::string uuid = NewEntry(patient_);
  recorder_.Clear();
  std::vector<std::string> details;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.status);
    Response r = Call("POST", "/status", {{"uuid", uuid}, {"status", step.status}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["data"]["status"], step.stored);
    EXPECT_EQ(r.json()["data"]["contactAttempts"], step.attempts);
    details.push_back(step.details);
  }
  // Compares the full list, oldest first, so a missing or an extra audit entry fails as well as a
  // wrong text.
  EXPECT_EQ(AuditDetails("update", uuid), details);
  // One event for each step, the repeated ones included.
  EXPECT_EQ(recorder_.events().size(), steps.size());
  Response counted = Call("GET", "/board");
  EXPECT_EQ(counted.json()["data"]["stats"]["waiting"], 1);

  // Booked, reopened: the link stays, so it cannot be booked again.
  ASSERT_EQ(Call("POST", "/schedule", {{"uuid", uuid}, {"scheduledAt", InMinutes(60)}}).status,
            200);
  // From "scheduled" the one way out is back to "waiting".
  ExpectRefusal(Call("POST", "/status", {{"uuid", uuid}, {"status", "contacted"}}), 400,
                "invalid status transition");
  Response reopened = Call("POST", "/status", {{"uuid", uuid}, {"status", "waiting"}});
  ASSERT_EQ(reopened.status, 200) << reopened.body;
  EXPECT_TRUE(reopened.json()["data"].contains("appointmentUuid"));
  // Neither the booking nor the reopening counts as a contact.
  EXPECT_EQ(reopened.json()["data"]["contactAttempts"], 2);
  // A new time makes no difference: the refusal comes from the link that was kept.
  ExpectRefusal(Call("POST", "/schedule", {{"uuid", uuid}, {"scheduledAt", InMinutes(120)}}), 400,
                "already scheduled");
}

// Checks how the limit and the filters are read from the query text, by counting the rows that
// come back.
TEST_F(WaitlistRoutesTest, ListQuery) {
  // Inserts 1001 rows, one more than the default limit of 1000, so a capped answer differs from a
  // full one. Row 1 is cancelled and the other 1000 are waiting, which makes the open filter
  // visible too.
  Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
      "INSERT INTO waitlist (uuid, patient_uuid, status) SELECT 'w' || i, '" +
      patient_ + "', CASE WHEN i = 1 THEN 'cancelled' ELSE 'waiting' END FROM n");
  struct Case {
    std::string query;
    std::size_t expected;
  };
  // "%2B2" decodes to "+2" and gives 2 rows, while "+2" decodes to a space and a 2, does not parse
  // and falls back to 1000. "openOnly=1" is not "true", so the cancelled row is counted and 1001
  // come back.
  const std::vector<Case> cases = {
      {"", 1000},
      {"?limit=abc", 1000},
      {"?limit=-3", 1000},
      {"?limit=99999999999999999999", 1001},  // beyond the 64-bit range: the upper bound
      {"?limit=%2B2", 2},
      {"?limit=+2", 1000},  // a plus in a query is a space
      {"?openOnly=1&limit=2000", 1001},
      {"?openOnly=true&limit=2000", 1000},
      {"?status=cancelled", 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.query);
    Response r = Call("GET", "/list" + tc.query);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["data"].size(), tc.expected);
  }
}

}  // namespace
}  // namespace norvessa::routes::waitlist
