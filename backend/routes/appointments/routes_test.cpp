// The /appointments routes through real HTTPS on loopback: the answers and their exact
// refusals, the audit entries, what is announced after each change, and the visit's payment
// as its status moves.

#include "routes/appointments/routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/base/testing/scoped_tz.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"
#include "routes/payments/services.h"
#include "tests/server/harness.h"
#include "tests/server/ws_test_client.h"

namespace norvessa::routes::appointments {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Well formed, so it passes the UUID check and reaches the lookup, but no test inserts it.
constexpr const char* kAbsentUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Gives each test its own server and database, with a recorder in place of the server's
// broadcaster, so events and alerts can be read back in order. Requests are made as an assistant
// unless a test passes another token.
class AppointmentRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the harness is made. TearDown still runs after a skip, with h_ null and
    // prev_sink_ empty, and both of its steps accept that.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    // The server may log while a test is reading, so this sink and AppointmentLogLines both take
    // mu_.
    prev_sink_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      log_.emplace_back(line);
    });
    ServerHarness::Options options;
    // The broadcaster offered by the harness is ignored and recorder_ takes its place, so nothing
    // reaches a socket in these tests.
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      RegisterRoutes(api, pool, recorder_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    auto assistant = h_->Employee("assistant");
    assistant_ = assistant.token;
    assistant_uuid_ = assistant.uuid;
    practitioner_ = Must(h_->db().InsertPractitioner("Dr Haddad"));
    patient_ = Must(h_->db().InsertPatient("Amina", "Benali"));
  }
  void TearDown() override {
    // The server stops while the fixture's sink is still in place, so lines logged during shutdown
    // land in a live log_.
    h_.reset();
    // An empty previous sink is the default one: restore it too, or the next test's lines
    // would reach this fixture after it is gone.
    log::SetSink(prev_sink_);
  }

  // Unwraps a result inside an expression, where ASSERT cannot be used because it returns from the
  // function. A failure is recorded and the test goes on with an empty T.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }

  // A null body sends no body at all, while Json::object() sends "{}". An empty token stands for
  // the assistant's.
  Response Call(const std::string& method, const std::string& path, const Json& body = nullptr,
                const std::string& token = "") {
    return h_->As(method, "/api/v1/appointments" + path, station_,
                  token.empty() ? assistant_ : token, body.is_null() ? "" : body.dump());
  }
  // Compares the whole body, so an extra key such as data or message fails the check as much as a
  // wrong error does.
  static void ExpectRefusal(const Response& r, int status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.json(), (Json{{"error", error}, {"success", false}})) << r.body;
  }
  // A failed ASSERT leaves only this helper; the calling test is marked failed but keeps running.
  void Exec(const std::string& sql) {
    auto st = h_->db().Exec(sql);
    ASSERT_TRUE(st) << st.error().message;
  }
  static std::string InMinutes(int m) {
    return helpers::FormatISOTimestamp(std::chrono::system_clock::now() + std::chrono::minutes(m));
  }
  // Puts a visit straight into the wanted type and status by SQL, past the transition rules and
  // without any event. Each visit gets a new patient, because a patient may hold only one active
  // visit a day. The booking is an hour ahead and arrived_at is not set.
  std::string Visit(const std::string& type, const std::string& status, bool with_service = true) {
    const std::string patient = Must(h_->db().InsertPatient("Karim", "Zeroual"));
    const std::string uuid =
        Must(h_->db().InsertAppointment(patient, practitioner_, InMinutes(60)));
    Exec("UPDATE appointments SET visit_type = '" + type + "', status = '" + status +
         "' WHERE uuid = '" + uuid + "'");
    // One service priced at 1500, so that the visit has something to bill.
    if (with_service) {
      Exec(
          "INSERT INTO visit_services (uuid, appointment_uuid, name, category, unit_price) "
          "VALUES ('" +
          helpers::GenerateUUID() + "', '" + uuid + "', 'Acte', 'acte', 1500)");
    }
    return uuid;
  }
  payments::PaymentService Billing() { return payments::PaymentService(h_->db().pool()); }
  // Bills the visit through the payment service directly, as the routes would, but without a
  // broadcast. The patient and practitioner are read from the row, so they match the visit.
  models::Payment Bill(const std::string& visit) {
    auto row = Must(models::QueryOne<models::Appointment>(h_->db().pool(),
                                                          models::kGetAppointmentByUUID, visit));
    return Must(Billing().EnsurePaymentForAppointment(visit, row.PatientUuid, row.PractitionerUuid,
                                                      std::nullopt, ""));
  }
  // Records money received with a plain insert, past the payment service. That is enough for a
  // no-show to keep the payment instead of dropping it.
  void Collect(const models::Payment& p, double amount) {
    Exec("INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_date) VALUES ('" +
         helpers::GenerateUUID() + "', '" + p.Uuid + "', " + std::to_string(amount) +
         ", '2025-01-01')");
  }
  // One "entity:operation" string per event, in the order sent, so comparing the list checks order
  // and number together.
  std::vector<std::string> EventTypes() {
    std::vector<std::string> out;
    for (const auto& e : recorder_.events()) out.push_back(e.Entity + ":" + e.Operation);
    return out;
  }
  // Keeps only the lines with the prefix the route handlers log under, so other server output
  // cannot disturb a count.
  std::vector<std::string> AppointmentLogLines() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& line : log_) {
      if (line.find("appointments: ") != std::string::npos) out.push_back(line);
    }
    return out;
  }
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(h_->db().pool(), sql));
  }

  std::mutex mu_;
  std::vector<std::string> log_;
  log::Sink prev_sink_;
  // The registered routes hold a reference to this recorder. It is declared before h_ so that it
  // is destroyed after the server.
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, assistant_, assistant_uuid_, practitioner_, patient_;
};

// Takes one visit from booking through list, lookup and a status move to deletion, so each step
// relies on the one before. The events are compared once at the end, which also shows that reading
// announces nothing.
TEST_F(AppointmentRoutesTest, AnAssistantUsesEveryRoute) {
  Response made =
      Call("POST", "/upsert", {{"patientUuid", patient_}, {"scheduledAt", InMinutes(60)}});
  ASSERT_EQ(made.status, 200) << made.body;
  const Json body = made.json();
  EXPECT_EQ(body["success"], true);
  EXPECT_EQ(body["message"], "Appointment saved successfully");
  EXPECT_FALSE(body.contains("error"));
  const std::string uuid = body["data"]["uuid"];
  EXPECT_EQ(body["data"]["status"], "scheduled");
  EXPECT_EQ(body["data"]["patientName"], "Benali Amina");
  // Exactly one entry: a second one written by the service for the same creation would fail here.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'create' AND "
                  "entity_type = 'appointment' AND entity_uuid = '" +
                  uuid + "'"),
            1);

  // An hour from now may already be tomorrow, so the list is asked for the visit's own local date
  // and not for today.
  Response listed = Call("GET", "/list?day=" + Must(helpers::LocalDateOf(InMinutes(60))));
  ASSERT_EQ(listed.status, 200) << listed.body;
  ASSERT_EQ(listed.json()["data"].size(), 1u);

  Response got = Call("GET", "/" + uuid);
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.json()["message"], "Appointment retrieved successfully");

  // Sent in capitals on purpose: the rules accept it and the stored status comes back in lower
  // case.
  Response moved = Call("POST", "/status", {{"uuid", uuid}, {"status", "NO_SHOW"}});
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.json()["data"]["status"], "no_show");
  // The details column can be null, hence the optional. The text proves that the status before the
  // move reached the handler.
  EXPECT_EQ(Must(models::QueryOne<std::optional<std::string>>(
                h_->db().pool(),
                "SELECT details FROM audit_logs WHERE operation_type = 'update' AND "
                "entity_uuid = ?",
                uuid)),
            "status: scheduled \u2192 no_show");

  Response deleted = Call("DELETE", "/" + uuid);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.json()["message"], "Appointment deleted successfully");
  // Creation, move and deletion give one event each. The no-show adds no payment event because
  // this visit was never billed.
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"appointment:upsert", "appointment:upsert",
                                                    "appointment:delete"}));
  // A delete event is sent with empty data, and the message built from it carries the UUID alone.
  EXPECT_EQ(broadcast::ToMessage(recorder_.events().back()).Data, (Json{{"uuid", uuid}}));
}

// Covers refusals from binding, rules, lookup and the service. All must have the same shape, and
// none may announce anything.
TEST_F(AppointmentRoutesTest, RefusalsAreTheTwoKeyBody) {
  const std::string cancelled = Visit("consultation", "cancelled");
  const std::string deleted = Visit("consultation", "scheduled");
  // Deletion is a timestamp on a row that stays, so this visit exists in the table but must be
  // treated as not found.
  Exec("UPDATE appointments SET deleted_at = '2025-01-01T00:00:00.000Z' WHERE uuid = '" + deleted +
       "'");
  struct Case {
    const char* name;
    std::string method, path;
    Json body;
    int status;
    std::string error;
  };
  // An empty and a blank patient give different messages, so both are kept. A lookup answers 404
  // for a malformed, deleted or absent UUID alike, while changing a deleted visit answers 400. The
  // last case books a patient at 61 minutes from now who already has a visit at 60, so the clash
  // is the shared day and not the same time.
  const std::vector<Case> cases = {
      {"empty patient", "POST", "/upsert", {{"patientUuid", ""}}, 400, "patientUuid is required"},
      {"blank patient", "POST", "/upsert", {{"patientUuid", "  "}}, 400, "Patient is required"},
      {"visit type",
       "POST",
       "/upsert",
       {{"patientUuid", patient_}, {"visitType", "surgery"}},
       400,
       "Visit type must be consultation, follow_up, procedure, vaccination, certificate or other"},
      {"get malformed", "GET", "/not-a-uuid", nullptr, 404, "UUID must be a valid UUID"},
      {"get deleted", "GET", "/" + deleted, nullptr, 404, "not found"},
      {"get absent", "GET", std::string("/") + kAbsentUuid, nullptr, 404, "not found"},
      {"status of deleted",
       "POST",
       "/status",
       {{"uuid", deleted}, {"status", "done"}},
       400,
       "not found"},
      {"delete deleted", "DELETE", "/" + deleted, nullptr, 400, "not found"},
      {"refused transition",
       "POST",
       "/status",
       {{"uuid", cancelled}, {"status", "scheduled"}},
       400,
       "invalid status transition"},
      {"second visit of the day",
       "POST",
       "/upsert",
       {{"patientUuid", Must(models::QueryOne<std::string>(
                            h_->db().pool(), "SELECT patient_uuid FROM appointments WHERE uuid = ?",
                            Visit("consultation", "scheduled")))},
        {"scheduledAt", InMinutes(61)}},
       400,
       "patient already has an active appointment on this day"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ExpectRefusal(Call(tc.method, tc.path, tc.body), tc.status, tc.error);
  }
  // Sent past Call, which could only produce well-formed JSON. The message is the parser's own, so
  // just the two keys are counted.
  Response garbage = h_->As("POST", "/api/v1/appointments/upsert", station_, assistant_, "{");
  EXPECT_EQ(garbage.status, 400);
  EXPECT_EQ(garbage.json().size(), 2u);
  // The visits above were made by SQL and left no events, so anything found here would come from a
  // refused request.
  EXPECT_TRUE(recorder_.events().empty());
}

// Which payment event follows each move, over the real billing service.
TEST_F(AppointmentRoutesTest, PaymentStepOfEachMove) {
  // How the visit's bill stands before the move. The loop builds each state through the billing
  // service or SQL, so the move under test is the only request.
  enum class Billed { kNone, kOpen, kPaid, kCancelled, kDroppedNoShow };
  struct Case {
    const char* name;
    std::string type, from, to;
    Billed bill;
    std::vector<std::string> events;  // after the appointment's own upsert
  };
  const std::vector<std::string> none;
  const std::vector<std::string> upsert = {"payment:upsert"};
  // The first five rows pin when a bill is made, for consultations and for other visits. The
  // no-show rows differ only in the bill: an unpaid one is deleted, a paid one is kept and
  // announced, and a missing one sends nothing. The last two both end at scheduled, and only the
  // one coming from no_show announces a payment.
  const std::vector<Case> cases = {
      {"procedure arrives", "procedure", "scheduled", "arrived", Billed::kNone, upsert},
      {"consultation arrives", "consultation", "scheduled", "arrived", Billed::kNone, none},
      {"consultation goes in", "consultation", "arrived", "in_consultation", Billed::kNone, upsert},
      {"procedure goes in", "procedure", "arrived", "in_consultation", Billed::kNone, none},
      {"done", "consultation", "in_consultation", "done", Billed::kNone, upsert},
      {"no-show, nothing paid",
       "procedure",
       "arrived",
       "no_show",
       Billed::kOpen,
       {"payment:delete"}},
      {"no-show, money collected", "procedure", "arrived", "no_show", Billed::kPaid, upsert},
      {"no-show, no bill", "consultation", "scheduled", "no_show", Billed::kNone, none},
      {"cancelled, bill already cancelled", "procedure", "arrived", "cancelled", Billed::kCancelled,
       upsert},
      {"cancelled, no bill", "consultation", "scheduled", "cancelled", Billed::kNone, none},
      {"back to scheduled", "procedure", "arrived", "scheduled", Billed::kOpen, none},
      {"missed visit reopened", "procedure", "no_show", "scheduled", Billed::kDroppedNoShow,
       upsert},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string visit = Visit(tc.type, tc.from);
    std::optional<models::Payment> bill;
    if (tc.bill != Billed::kNone) bill = Bill(visit);
    // 500 of the 1500 is enough: any collected money turns the no-show from a delete into an
    // upsert.
    if (tc.bill == Billed::kPaid) Collect(*bill, 500);
    // The bill is cancelled before the visit is, so the move finds nothing left to cancel and must
    // still announce it.
    if (tc.bill == Billed::kCancelled) {
      ASSERT_TRUE(Billing().CancelOrRefundPaymentForAppointment(visit, "earlier", ""));
    }
    // Leaves the state a real no-show leaves: the visit is at no_show and its unpaid bill is
    // soft-deleted, which the ASSERT confirms.
    if (tc.bill == Billed::kDroppedNoShow) {
      auto dropped = Billing().DropOrRefundPaymentForAppointment(visit, "");
      ASSERT_TRUE(dropped && *dropped && (*dropped)->DeletedAt);
    }
    // The recorder is shared by all the cases, so events of the previous one must go before the
    // request.
    recorder_.Clear();
    Response r = Call("POST", "/status", {{"uuid", visit}, {"status", tc.to}});
    ASSERT_EQ(r.status, 200) << r.body;
    // The visit's own event comes first in every case, followed by at most one payment event.
    std::vector<std::string> want = {"appointment:upsert"};
    want.insert(want.end(), tc.events.begin(), tc.events.end());
    EXPECT_EQ(EventTypes(), want);
    const auto events = recorder_.events();
    // Clients that only listen must see the same visit as the client that made the change.
    EXPECT_EQ(events[0].Data, r.json()["data"]);
    // A bill made by the move itself has a UUID the test does not know, so the check applies only
    // where one existed before.
    if (events.size() > 1 && bill) {
      EXPECT_EQ(events[1].UUID, bill->Uuid);
    }
    // Reopening must bring back the same payment and not make a new one: it is found by visit
    // again, is pending, and has one update entry under its old UUID.
    if (tc.bill == Billed::kDroppedNoShow) {
      auto live = Billing().GetPaymentByAppointmentUUID(visit);
      ASSERT_TRUE(live.success) << live.error;
      EXPECT_EQ(live.data.status, "pending");
      EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'update' AND "
                      "entity_type = 'payment' AND entity_uuid = '" +
                      bill->Uuid + "'"),
                1);
    }
  }
  // A visit without a bill is a normal case for the payment step, so none of the moves may log a
  // failure.
  EXPECT_TRUE(AppointmentLogLines().empty());
}

// The visit's status and its payment are saved separately, so a billing failure must not undo or
// hide a move that succeeded.
TEST_F(AppointmentRoutesTest, AFailedPaymentStepLeavesTheAnswerAndOneLogLine) {
  // The move to done ensures a payment whatever the visit type, so it is sure to reach the failing
  // step.
  const std::string visit = Visit("consultation", "in_consultation");
  const models::Payment bill = Bill(visit);
  // A payment deleted by hand still holds the visit: a new one cannot be made.
  Exec("UPDATE payments SET deleted_at = '2025-01-01T00:00:00.000Z' WHERE uuid = '" + bill.Uuid +
       "'");
  Response r = Call("POST", "/status", {{"uuid", visit}, {"status", "done"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["data"]["status"], "done");
  const auto lines = AppointmentLogLines();
  ASSERT_EQ(lines.size(), 1u);
  // Matches only up to the colon, since the rest is the billing service's own message.
  EXPECT_NE(lines[0].find("appointments: failed to ensure payment for " + visit + ": "),
            std::string::npos)
      << lines[0];
  // The visit is still announced, and no payment event follows the failed step.
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"appointment:upsert"}));
}

// Arrival at booking goes through /upsert and not /status, so the billing rule in that handler
// needs its own check.
TEST_F(AppointmentRoutesTest, ArrivingAtBookingBillsAllButConsultations) {
  for (const std::string type : {"vaccination", "consultation"}) {
    SCOPED_TRACE(type);
    recorder_.Clear();
    // A new patient for each type, as the second booking would otherwise be refused for the same
    // day.
    const std::string patient = Must(h_->db().InsertPatient("Nadia", "Kaci"));
    // No scheduledAt is sent: the flag alone puts the new visit at arrived.
    Response r =
        Call("POST", "/upsert", {{"patientUuid", patient}, {"visitType", type}, {"arrived", true}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["data"]["status"], "arrived");
    const bool billed = type != "consultation";
    EXPECT_EQ(EventTypes(), billed
                                ? (std::vector<std::string>{"appointment:upsert", "payment:upsert"})
                                : (std::vector<std::string>{"appointment:upsert"}));
    // Looks at the stored payment as well as the events, so a bill made without an announcement
    // would also be caught.
    EXPECT_EQ(
        Billing().GetPaymentByAppointmentUUID(r.json()["data"]["uuid"].get<std::string>()).success,
        billed);
  }
}

// The bill exists before the deletion, so both a payment event and a deleted payment row would
// show up here.
TEST_F(AppointmentRoutesTest, DeletingLeavesThePaymentAsItIs) {
  const std::string visit = Visit("procedure", "arrived");
  const models::Payment bill = Bill(visit);
  recorder_.Clear();
  ASSERT_EQ(Call("DELETE", "/" + visit).status, 200);
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"appointment:delete"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments WHERE deleted_at IS NULL AND uuid = '" +
                  bill.Uuid + "'"),
            1);
}

// Only a new visit takes the acting doctor's own profile.
TEST_F(AppointmentRoutesTest, ActingPractitionerOnCreationOnly) {
  auto doctor = h_->Employee("doctor");
  // The profile is linked to the doctor's employee UUID, which is how the acting user leads to a
  // practitioner.
  const std::string own = Must(h_->db().InsertPractitioner("Dr Own", doctor.uuid));
  // No practitioner is named, so the one in the answer can only come from the doctor's token.
  Response made = Call("POST", "/upsert", {{"patientUuid", patient_}}, doctor.token);
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.json()["data"]["practitionerUuid"], own);

  // This visit belongs to the fixture's practitioner and not to the acting doctor.
  const std::string colleague = Visit("consultation", "scheduled");
  const std::string patient = Must(models::QueryOne<std::string>(
      h_->db().pool(), "SELECT patient_uuid FROM appointments WHERE uuid = ?", colleague));
  // The uuid makes this an update. With the practitioner left out, the visit must keep its own and
  // not pass to the doctor who edits it.
  Response edited =
      Call("POST", "/upsert", {{"uuid", colleague}, {"patientUuid", patient}, {"notes", "x"}},
           doctor.token);
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.json()["data"]["practitionerUuid"], practitioner_);
}

// Checks that a day means the clinic's local day, on a date when that day is not 24 hours long.
TEST_F(AppointmentRoutesTest, ListQueryAndLocalDays) {
  // In this zone clocks go forward on 30 March 2025, so the local day runs from 23:00 UTC on the
  // 29th to 22:00 UTC on the 30th, 23 hours in all.
  norvessa::testing::ScopedTz tz("Europe/Paris");
  // Years count from 1900 and months from 0, so 125 and 2 mean March 2025. With tm_isdst at -1,
  // mktime works out for itself whether summer time applies.
  auto local = [](int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = 125;
    tm.tm_mon = 2;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return helpers::FormatISOTimestamp(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
  };
  // 23:30 local is 21:30 UTC, inside the last hour of the day.
  const std::string late =
      Must(h_->db().InsertAppointment(patient_, practitioner_, local(30, 23, 30)));
  // Inserted without a scheduled time, so its creation time decides which day it belongs to; the
  // update below sets that to 23:50 local.
  const std::string walk_in = Must(h_->db().InsertAppointment(
      Must(h_->db().InsertPatient("Yacine", "Mansouri")), practitioner_));
  Exec("UPDATE appointments SET created_at = '" + local(30, 23, 50) + "' WHERE uuid = '" + walk_in +
       "'");
  // 00:05 on the 31st is 22:05 UTC on the 30th. A filter by UTC date, or one that adds 24 hours to
  // local midnight, would wrongly include this visit.
  Must(h_->db().InsertAppointment(Must(h_->db().InsertPatient("Lina", "Ait")), practitioner_,
                                  local(31, 0, 5)));

  // The two unreadable numbers must neither fail the request nor widen the list beyond the one
  // day.
  Response r = Call("GET", "/list?day=2025-03-30&days=abc&limit=abc");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json listed = r.json();
  std::vector<std::string> uuids;
  for (const auto& a : listed["data"]) uuids.push_back(a["uuid"]);
  // Also fixes the order: the visit booked for 23:30 comes before the walk-in created at 23:50.
  EXPECT_EQ(uuids, (std::vector<std::string>{late, walk_in}));

  Response walk_ins = Call("GET", "/list?day=2025-03-30&walkInsOnly=true");
  ASSERT_EQ(walk_ins.json()["data"].size(), 1u);
  // In capitals the flag is not recognised, so the list is unfiltered and holds both visits again.
  EXPECT_EQ(Call("GET", "/list?day=2025-03-30&walkInsOnly=TRUE").json()["data"].size(), 2u);
  // Months and days need two digits; a short form is refused and not guessed at.
  ExpectRefusal(Call("GET", "/list?day=2025-3-30"), 400,
                "invalid date \"2025-3-30\": expected YYYY-MM-DD");
}

// ---- the day board and the queue ----

TEST_F(AppointmentRoutesTest, BoardRoutesRefuseWithTheTwoKeyBody) {
  // The body is raw text here, because one case has to send JSON that does not parse.
  struct Case {
    const char* name;
    std::string method, path, body;
    std::string error;  // empty: only the two keys are checked
  };
  // The date has the right shape but month 13, so checking the pattern alone would let it pass.
  // The two slot cases fail on different checks: a blank time counts as missing, while "soon"
  // counts as given but is no timestamp.
  const std::vector<Case> cases = {
      {"day", "GET", "/day?day=2025-13-01", "", "invalid date \"2025-13-01\": expected YYYY-MM-DD"},
      {"stats", "GET", "/stats?day=2025-13-01", "",
       "invalid date \"2025-13-01\": expected YYYY-MM-DD"},
      {"call-next", "POST", "/call-next", "{", ""},
      {"check-slot time", "POST", "/check-slot", R"({"scheduledAt":"soon"})",
       "invalid timestamp \"soon\""},
      {"check-slot rules", "POST", "/check-slot", R"({"scheduledAt":" "})",
       "Scheduled time is required"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Response r = h_->As(tc.method, "/api/v1/appointments" + tc.path, station_, assistant_, tc.body);
    EXPECT_EQ(r.status, 400) << r.body;
    const Json body = r.json();
    EXPECT_EQ(body.size(), 2u) << r.body;
    EXPECT_EQ(body["success"], false);
    if (!tc.error.empty()) {
      EXPECT_EQ(body["error"], tc.error);
    }
  }
  // Without a day the board falls back to today, and the answer names the day it used.
  Response board = Call("GET", "/day");
  ASSERT_EQ(board.status, 200) << board.body;
  EXPECT_EQ(board.json()["data"]["day"], helpers::TodayISODate());
  EXPECT_EQ(Call("GET", "/stats").status, 200);
  // Shows that the route also accepts a valid time, so the two refusals above come from the values
  // sent.
  Response slot = Call("POST", "/check-slot", {{"scheduledAt", InMinutes(60)}});
  ASSERT_EQ(slot.status, 200) << slot.body;
  EXPECT_EQ(slot.json()["message"], "Slot checked successfully");
}

TEST_F(AppointmentRoutesTest, CallNextAlertsTheAssistantsOnlyWhenSomeoneWaits) {
  // An empty queue is a normal answer and not an error: status 200, with called as the only key in
  // data and no alert.
  Response nobody = Call("POST", "/call-next", Json::object());
  ASSERT_EQ(nobody.status, 200) << nobody.body;
  EXPECT_EQ(nobody.json()["data"], (Json{{"called", false}}));
  EXPECT_TRUE(recorder_.alerts().empty());

  const std::string visit = Visit("procedure", "arrived");
  // Turns the booking into a walk-in that has just arrived, giving it the arrival time that Visit
  // leaves unset.
  Exec("UPDATE appointments SET scheduled_at = NULL, arrived_at = '" + InMinutes(0) +
       "' WHERE uuid = '" + visit + "'");
  Response called = Call("POST", "/call-next", {{"practitionerUuid", practitioner_}});
  ASSERT_EQ(called.status, 200) << called.body;
  const Json data = called.json()["data"];
  EXPECT_EQ(data["called"], true);
  EXPECT_EQ(data["appointment"]["uuid"], visit);
  // One alert in all, although the endpoint was called twice: the call on the empty queue must not
  // have left one.
  const auto alerts = recorder_.alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].Type, "call_next_patient");
  EXPECT_EQ(alerts[0].Role, "assistant");
  // The desk receives the same visit as the caller, so it needs no second request to show whom to
  // send in.
  EXPECT_EQ(alerts[0].Data, data["appointment"]);
  EXPECT_TRUE(recorder_.events().empty()) << "calling changes nothing and wakes no sync";
}

// The same call through the server's own hub: only the assistants' sockets hear it.
TEST(AppointmentSocketsTest, CallNextReachesOnlyAssistantsSockets) {
  if (!norvessa::testing::PrivateNetworkProblem().empty()) {
    GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
  }
  using norvessa::testing::WsTestClient;
  ServerHarness::Options options;
  options.register_routes = [](http::RouterGroup& api, database::Pool& pool,
                               broadcast::Broadcaster& hub) { RegisterRoutes(api, pool, hub); };
  auto made = ServerHarness::Create(std::move(options));
  ASSERT_TRUE(made) << made.error().message;
  auto& h = **made;
  const std::string station = h.StationToken();
  // Held by pointer, so the references that open returns stay valid when the vector grows.
  std::vector<std::unique_ptr<WsTestClient>> sockets;
  // Each socket gets its own new employee of the given role, and is handed back only after the
  // server has accepted it.
  auto open = [&](const std::string& role) -> WsTestClient& {
    auto c = WsTestClient::Connect(norvessa::testing::kServerPort, h.data_dir() / "server.crt");
    EXPECT_TRUE(c) << (c ? "" : c.error().message);
    sockets.push_back(std::move(*c));
    EXPECT_TRUE(sockets.back()->Auth(station, h.Employee(role).token));
    EXPECT_EQ(sockets.back()->NextJson()["type"], "auth:ok");
    return *sockets.back();
  };
  WsTestClient& doctor = open("doctor");
  WsTestClient& assistant = open("assistant");
  // Reads until nothing comes for 200 ms. The second login can send frames to the first socket, so
  // both are emptied once both are open.
  auto drain = [](WsTestClient& c) {
    while (c.Next(std::chrono::milliseconds(200))) {
    }
  };
  drain(doctor);
  drain(assistant);

  const std::string practitioner = *h.db().InsertPractitioner("Dr Haddad");
  const std::string visit = *h.db().InsertAppointment(*h.db().InsertPatient(), practitioner);
  // There is no WHERE because this database holds just the one visit. The creation time serves as
  // its arrival time.
  ASSERT_TRUE(h.db().Exec("UPDATE appointments SET status = 'arrived', arrived_at = created_at"));
  // The caller is a third employee without a socket, so the assistant who hears the alert is not
  // the one who asked.
  Response r =
      h.As("POST", "/api/v1/appointments/call-next", station, h.Employee("assistant").token, "{}");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json heard = assistant.NextJson();
  EXPECT_EQ(heard["type"], "call_next_patient");
  EXPECT_EQ(heard["data"]["uuid"], visit);
  // Presence frames of the caller aside, the doctor hears no alert.
  while (auto frame = doctor.Next(std::chrono::milliseconds(300))) {
    // The loop ends after 300 ms of silence. Until then each frame is checked, so an alert that
    // arrives after a presence frame is still caught.
    EXPECT_EQ(Json::parse(*frame)["type"], "presence:count") << *frame;
  }
}

}  // namespace
}  // namespace norvessa::routes::appointments
