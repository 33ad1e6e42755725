// The /reports routes through real HTTPS on loopback, in the clinic's time zone
// (Africa/Algiers, UTC+1) on 17 March 2026 at 11:00 local: one billing fixture with the
// table of figures it must give, the range defaults and refusals, the previous period, the
// bucket sizes, the ages of unpaid bills, the appointment counts by local day, the patient
// brackets, and the role guard.

#include "routes/reports/routes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/helpers/timestamps.h"
#include "tests/server/harness.h"

namespace norvessa::routes::reports {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Still 17 March in UTC and in Algiers, so a default range ends on 2026-03-17.
constexpr const char* kNow = "2026-03-17T10:00:00.000Z";

// Runs a server of its own for each test, with the clock set to kNow and the process in Algiers
// time. Tests write rows straight into the database with the short helpers below, then read the
// reports back over HTTP as an employee of a given role.
class ReportRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    const char* tz = std::getenv("TZ");
    // Copied into a string before setenv, which may invalidate the pointer getenv gave.
    old_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "Africa/Algiers", 1);
    ::tzset();
    // Silences the log during the test; the former sink is kept for TearDown.
    prev_sink_ = log::SetSink([](std::string_view) {});
    auto now = helpers::ParseISOTimestamp(kNow);
    ASSERT_TRUE(now);
    clock_ = std::make_shared<FakeClock>(std::chrono::time_point_cast<TimePoint::duration>(*now));
    ServerHarness::Options options;
    // The routes get the fixture's clock in place of the default system clock, otherwise default
    // ranges and bill ages would change with the day the tests run.
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      RegisterRoutes(api, pool, clock_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    // One employee for each role, so Get can choose a token by role name. The assistant is there
    // to be refused.
    for (const char* role : {"assistant", "doctor", "manager", "admin"}) {
      staff_[role] = h_->Employee(role);
    }
    Sql("INSERT INTO practitioners (uuid, full_name) VALUES ('dr-a', 'Dr Amrani'), "
        "('dr-b', 'Dr Benali')");
  }
  void TearDown() override {
    // The server goes down first, while the time zone and the quiet log it ran with still hold.
    h_.reset();
    // gtest runs TearDown even when SetUp skipped, in which case this sink was not filled.
    if (prev_sink_) log::SetSink(prev_sink_);
    if (old_tz_) {
      ::setenv("TZ", old_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // Runs one statement with its arguments bound to the question marks. A failed ASSERT leaves this
  // helper but not the test that called it, so the message carries the statement.
  template <class... Args>
  void Sql(const std::string& sql, const Args&... args) {
    auto done = models::Exec(h_->db().pool(), sql, args...);
    ASSERT_TRUE(done) << done.error().message << "\n" << sql;
  }

  // A patient, a visit of `practitioner` and, unless `status` is empty, its payment.
  void Visit(const std::string& id, const std::string& practitioner, double total, double paid,
             const std::string& status, const std::string& created_at) {
    // The uuids are built from `id` with a prefix for each table, which is how Service, Line and
    // Step find the visit's rows. An `id` can therefore be used once in a test.
    Sql("INSERT INTO patients (uuid, first_name, last_name) VALUES (?, 'Amina', ?)", "pt-" + id,
        "Patient " + id);
    Sql("INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid) VALUES (?, ?, ?)",
        "ap-" + id, "pt-" + id, practitioner);
    if (status.empty()) return;
    // The total is also the subtotal and the patient's share, so no part falls to a third party.
    // `paid` is stored as given, apart from the rows Step inserts, and a test has to choose both.
    Sql("INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
        "practitioner_uuid, subtotal_amount, total_amount, patient_share_amount, amount_paid, "
        "status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "pay-" + id, "N-" + id, "ap-" + id, "pt-" + id, practitioner, total, total, total, paid,
        status, created_at);
  }
  // A visit service carries the category the revenue is shared by. Without a price the column is
  // NULL. The uuid includes the name, so a visit can hold each name once.
  void Service(const std::string& id, const std::string& name, const std::string& category,
               std::optional<double> price) {
    Sql("INSERT INTO visit_services (uuid, appointment_uuid, name, category, unit_price) "
        "VALUES (?, ?, ?, ?, ?)",
        "vs-" + id + "-" + name, "ap-" + id, name, category, price);
  }
  // A billed line, the source of the by-service labels. Its category is fixed to 'autre', so the
  // 'visite', 'acte' and 'imagerie' figures must come from the rows Service writes.
  void Line(const std::string& id, const std::string& label, double total, int quantity = 1) {
    Sql("INSERT INTO payment_line_items (uuid, payment_uuid, label, category, unit_price, "
        "quantity, line_total) VALUES (?, ?, ?, 'autre', ?, ?, ?)",
        "li-" + id + "-" + label, "pay-" + id, label, total / quantity, quantity, total);
  }
  // A payment step on `day`. A refund is given a negative amount and, in `reverses`, the uuid of
  // the step it undoes. It is created at noon UTC, 13:00 local, so both calendars agree on its
  // day.
  void Step(const std::string& uuid, const std::string& id, double amount,
            const std::string& method, const std::string& day,
            std::optional<std::string> reverses = std::nullopt) {
    Sql("INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_method, "
        "payment_date, reverses_transaction_uuid, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        uuid, "pay-" + id, amount, method, day, reverses, day + "T12:00:00.000Z");
  }

  // `role` must be one of those made in SetUp: operator[] on the map would quietly add an employee
  // without a token for another name.
  Response Get(const std::string& path, const std::string& role = "doctor") {
    return h_->As("GET", "/api/v1/reports" + path, station_, staff_[role].token);
  }
  // Reads a report as a doctor, checks that it succeeded and unwraps its `data`. A reply without
  // `data` gives a null Json.
  Json Data(const std::string& path) {
    auto r = Get(path);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    auto body = r.json();
    EXPECT_EQ(body.value("success", false), true) << r.body;
    return body.contains("data") ? body["data"] : Json();
  }
  // Compares the parsed body as a whole, so the order of keys is free but a missing or extra field
  // fails.
  static void ExpectRefusal(const Response& r, long status, const std::string& error) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body), (nlohmann::json{{"error", error}, {"success", false}}))
        << r.body;
  }

  // Empty when TZ was not set, and TearDown then removes the variable instead of restoring it.
  std::optional<std::string> old_tz_;
  log::Sink prev_sink_;
  std::shared_ptr<FakeClock> clock_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_;
  std::map<std::string, norvessa::testing::Staff> staff_;
};

// The clinic's March so far: two visits of 60 + 40 paid 150 and 50, a cancelled bill with
// a step, a bill of 500 paid and refunded, 0.1 + 0.2 paid on a bill of 0.3, a bill of 0 with
// a step and an unpriced service, a bill made at 00:30 local on the 1st, one made after
// midnight local on the day after the range, and 800 collected in February.
TEST_F(ReportRoutesTest, TheRevenueReportOfAMonthGivesEveryFigureInCentimes) {
  // Overpaid by 50. The totals count the full 150, while the shares by category and service stop
  // at the billed 60 and 40.
  Visit("1", "dr-a", 100, 150, "paid", "2026-03-02T09:00:00.000Z");
  Service("1", "Consultation", "visite", 60);
  Service("1", "ECG", "acte", 40);
  Line("1", "Consultation", 60);
  Line("1", "ECG", 40);
  Step("t1a", "1", 100, "cash", "2026-03-02");
  Step("t1b", "1", 50, "card", "2026-03-03");

  // Half paid: the 50 is shared as 30 for the consultation and 20 for the ECG, and 50 stays
  // outstanding.
  Visit("2", "dr-b", 100, 50, "partial", "2026-03-05T10:00:00.000Z");
  Service("2", "Consultation", "visite", 60);
  Service("2", "ECG", "acte", 40);
  Line("2", "Consultation", 60);
  Line("2", "ECG", 40);
  Step("t2", "2", 50, "cheque", "2026-03-05");

  // A cancelled bill leaves its 80 out of the totals, the trend and the breakdowns. Its step still
  // shows in the transaction list, which is checked at the end.
  Visit("3", "dr-a", 80, 80, "cancelled", "2026-03-06T09:00:00.000Z");
  Service("3", "Consultation", "visite", 80);
  Line("3", "Consultation", 80);
  Step("t3", "3", 80, "cash", "2026-03-06");

  // The two steps cancel out, so the whole 500 is outstanding again. Both still count as
  // transactions, and the trend shows 500 on the 7th and -500 on the 8th.
  Visit("4", "dr-a", 500, 0, "pending", "2026-03-07T08:00:00.000Z");
  Service("4", "Radio", "imagerie", 500);
  Line("4", "Radio", 500);
  Step("t4", "4", 500, "cash", "2026-03-07");
  Step("t4r", "4", -500, "cash", "2026-03-08", "t4");

  // As doubles, 0.1 + 0.2 gives slightly more than 0.3; the exact 0.3 expected below holds because
  // money is added in centimes.
  Visit("5", "dr-b", 0.3, 0.3, "paid", "2026-03-09T09:00:00.000Z");
  Service("5", "Injection", "acte", 0.3);
  Line("5", "Injection", 0.3);
  Step("t5a", "5", 0.1, "card", "2026-03-09");
  Step("t5b", "5", 0.2, "card", "2026-03-09");

  // With a total of 0 there is nothing to share by: the 20 counts in the cash and daily figures,
  // but neither 'autre' nor 'Certificat' appears in a breakdown.
  Visit("6", "dr-b", 0, 20, "pending", "2026-03-10T09:00:00.000Z");
  Service("6", "Certificat", "autre", std::nullopt);
  Line("6", "Certificat", 0);
  Step("t6", "6", 20, "cash", "2026-03-10");

  // Billed without a step. Its line brings Consultation to 60 + 60 + 40 = 160 billed, with a
  // quantity of 3.
  Visit("7", "dr-a", 40, 0, "pending", "2026-02-28T23:30:00.000Z");  // 00:30 local, 1 March
  Line("7", "Consultation", 40);
  // By UTC this bill would be of 17 March and add 1000 to the billed total; by local time it is
  // outside the range.
  Visit("8", "dr-a", 1000, 0, "pending", "2026-03-17T23:30:00.000Z");  // 00:30 local, 18 March

  // The 17 days from 1 to 17 March are compared with 12 to 28 February, so this step is the whole
  // previous total.
  Visit("9", "dr-b", 800, 800, "paid", "2026-02-20T09:00:00.000Z");
  Step("t9", "9", 800, "virement", "2026-02-20");

  const Json report = Data("/revenue");
  struct Case {
    std::string pointer;
    Json expected;
  };
  // The total is 150 + 50 + 500 - 500 + 0.3 + 20 = 220.3 over eight steps, the refund included.
  // Outstanding is 50 + 500 + 40 = 590: the 50 overpaid on the first bill is not set against what
  // others owe.
  const std::vector<Case> cases = {
      {"/from", "2026-03-01"},
      {"/to", "2026-03-17"},
      {"/total", 220.3},
      {"/paymentCount", 8},
      {"/cashTotal", 120},
      {"/cardTotal", 50.3},
      {"/chequeTotal", 50},
      {"/virementTotal", 0},
      {"/tiersPayantTotal", 0},
      {"/billedTotal", 740.3},
      {"/outstandingTotal", 590},
      {"/invoiceCount", 6},
      {"/refundedTotal", 500},
      {"/refundCount", 1},
      {"/previousCollected", 800},
      {"/collectedChange", (22030.0 - 80000.0) / 80000.0},
      {"/activityInterval", "Daily"},
      {"/byCategory", Json::parse(R"([{"category":"acte","total":60.3},
                                      {"category":"imagerie","total":0},
                                      {"category":"visite","total":90}])")},
      {"/trend", Json::parse(R"([{"day":"2026-03-02","total":100},{"day":"2026-03-03","total":50},
                                 {"day":"2026-03-05","total":50},{"day":"2026-03-07","total":500},
                                 {"day":"2026-03-08","total":-500},{"day":"2026-03-09","total":0.3},
                                 {"day":"2026-03-10","total":20}])")},
      {"/activity", Json::parse(R"([{"day":"2026-03-01","billed":40,"collected":0},
                                    {"day":"2026-03-02","billed":100,"collected":100},
                                    {"day":"2026-03-03","billed":0,"collected":50},
                                    {"day":"2026-03-05","billed":100,"collected":50},
                                    {"day":"2026-03-07","billed":500,"collected":500},
                                    {"day":"2026-03-08","billed":0,"collected":-500},
                                    {"day":"2026-03-09","billed":0.3,"collected":0.3},
                                    {"day":"2026-03-10","billed":0,"collected":20}])")},
      {"/byPractitioner",
       Json::parse(R"([{"practitionerUuid":"dr-a","practitionerName":"Dr Amrani","billed":640,
                        "collected":150,"outstanding":540,"invoiceCount":3},
                       {"practitionerUuid":"dr-b","practitionerName":"Dr Benali","billed":100.3,
                        "collected":70.3,"outstanding":50,"invoiceCount":3}])")},
      {"/byService",
       Json::parse(R"([{"label":"Consultation","billed":160,"collected":90,"quantity":3},
                       {"label":"ECG","billed":80,"collected":60,"quantity":2},
                       {"label":"Injection","billed":0.3,"collected":0.3,"quantity":1},
                       {"label":"Radio","billed":500,"collected":0,"quantity":1}])")},
      {"/paymentMethods", Json::parse(R"([{"method":"cash","amount":120,"transactionCount":4},
                       {"method":"card","amount":50.3,"transactionCount":3},
                       {"method":"cheque","amount":50,"transactionCount":1}])")},
      {"/outstandingAges", Json::parse(R"([{"bucket":"8-30","amount":590,"invoiceCount":3}])")},
  };
  for (const auto& c : cases) {
    const Json::json_pointer at(c.pointer);
    // ASSERT, because reading a key that a const Json does not hold is undefined.
    ASSERT_TRUE(report.contains(at)) << c.pointer << " in " << report.dump();
    EXPECT_EQ(report[at], c.expected) << c.pointer;
  }

  // Every step of a live bill, the cancelled one's too, newest day first.
  const Json& rows = report["transactions"];
  std::vector<std::string> order;
  for (const auto& row : rows) order.push_back(row["uuid"]);
  // The eight counted steps and the cancelled bill's one; February's step is outside the range.
  EXPECT_EQ(order.size(), 9u);
  EXPECT_EQ(order.front(), "t6");
  EXPECT_EQ(order.back().substr(0, 2), "t1");
  for (const auto& row : rows) {
    EXPECT_EQ(row["isRefund"], row["uuid"] == "t4r") << row.dump();
    if (row["uuid"] == "t3") {
      EXPECT_EQ(row["paymentStatus"], "cancelled");
    }
    if (row["uuid"] == "t4r") {
      // The whole row is compared, so a new or renamed field shows up here. The patient's last
      // name comes before the first name, and the status is the bill's, not the step's.
      EXPECT_EQ(row, Json::parse(R"({"uuid":"t4r","paymentDate":"2026-03-08","paymentNumber":"N-4",
          "patientName":"Patient 4 Amina","practitionerUuid":"dr-a",
          "practitionerName":"Dr Amrani","amount":-500,"paymentMethod":"cash",
          "paymentStatus":"pending","isRefund":true})"));
    }
  }
  // Money leaves with at most two decimals.
  EXPECT_NE(Get("/revenue").body.find("\"total\":220.3,"), std::string::npos);
}

// Each list must be an empty array and each figure a zero, so a client can read them without
// testing for null.
TEST_F(ReportRoutesTest, AnEmptyClinicGivesZerosAndEmptyLists) {
  const Json report = Data("/revenue");
  for (const char* key : {"total", "billedTotal", "outstandingTotal", "refundedTotal",
                          "previousCollected", "paymentCount", "invoiceCount", "refundCount"}) {
    EXPECT_EQ(report[key], 0) << key;
  }
  for (const char* key : {"byCategory", "trend", "activity", "byPractitioner", "byService",
                          "paymentMethods", "outstandingAges", "transactions"}) {
    EXPECT_EQ(report[key], Json::array()) << key;
  }
  // With no earlier money there is nothing to divide by, so the field is left out rather than sent
  // as 0.
  EXPECT_FALSE(report.contains("collectedChange"));

  const Json visits = Data("/appointments");
  EXPECT_EQ(visits["total"], 0);
  // The rates do have a value for an empty clinic: a share of zero appointments is given as 0.
  EXPECT_EQ(visits["noShowRate"], 0);
  EXPECT_EQ(visits["cancellationRate"], 0);
  EXPECT_EQ(visits["volume"], Json::array());
  const Json patients = Data("/patients");
  EXPECT_EQ(patients["total"], 0);
  EXPECT_EQ(patients["byAge"], Json::array());
  EXPECT_EQ(patients["bySex"], Json::array());
}

TEST_F(ReportRoutesTest, TheRangeDefaultsToThisMonthAndBadRangesAreRefused) {
  struct Case {
    std::string query;
    std::string from, to;
  };
  // A missing start is the first day of the month of the end day, not of the current month: an end
  // of 10 February gives 1 February. A missing end is today.
  const std::vector<Case> defaults = {
      {"", "2026-03-01", "2026-03-17"},
      {"?to=2026-02-10", "2026-02-01", "2026-02-10"},
      {"?from=2026-03-05", "2026-03-05", "2026-03-17"},
      {"?from=&to=", "2026-03-01", "2026-03-17"},
  };
  for (const auto& c : defaults) {
    for (const char* report : {"/revenue", "/appointments", "/patients"}) {
      const Json data = Data(report + c.query);
      EXPECT_EQ(data["from"], c.from) << report << c.query;
      EXPECT_EQ(data["to"], c.to) << report << c.query;
    }
  }

  const std::string bad_day = "invalid date \"2026-3-5\": expected YYYY-MM-DD";
  struct Refusal {
    std::string path;
    std::string error;
  };
  // Refusals name the text as the caller sent it. With only a malformed `to`, the start cannot be
  // derived, and the message still quotes that `to`.
  const std::vector<Refusal> refusals = {
      {"/revenue?from=2026-3-5&to=2026-03-10", bad_day},
      {"/revenue?from=2026-03-01&to=2026-3-5", bad_day},
      {"/revenue?from=2026-03-10&to=2026-03-05", "end date is before start date"},
      {"/appointments?from=2026-3-5", bad_day},
      {"/patients?to=2026-3-5", bad_day},
  };
  for (const auto& r : refusals) ExpectRefusal(Get(r.path), 400, r.error);

  // A reversed range is not refused by the other two: it holds nothing.
  Visit("1", "dr-a", 0, 0, "", "");
  const Json visits = Data("/appointments?from=2026-03-10&to=2026-03-05");
  EXPECT_EQ(visits["total"], 0);
  EXPECT_EQ(visits["volume"], Json::array());
  const Json patients = Data("/patients?from=2026-03-10&to=2026-03-05");
  EXPECT_EQ(patients["newInPeriod"], 0);
  // The patient total covers the whole clinic whatever the range; only the count of new patients
  // follows it.
  EXPECT_EQ(patients["total"], 1);
}

// March has 31 days, so it is compared with the 31 days that end on 28 February and begin on 29
// January. The steps of 28 and 29 January stand on both sides of that edge.
TEST_F(ReportRoutesTest, ThePreviousPeriodHasAsManyDaysAndTheChangeIsARatio) {
  Visit("1", "dr-a", 5000, 5000, "paid", "2026-01-20T09:00:00.000Z");
  Step("before-edge", "1", 999, "cash", "2026-01-28");  // a day before the previous period
  Step("first-day", "1", 800, "cash", "2026-01-29");
  Step("now", "1", 1000, "cash", "2026-03-31");
  const Json march = Data("/revenue?from=2026-03-01&to=2026-03-31");
  EXPECT_EQ(march["previousCollected"], 800);
  // (1000 - 800) / 800 = 0.25, a ratio and not a percentage.
  EXPECT_EQ(march["collectedChange"], 0.25);
  // Nothing before: no change at all.
  const Json april = Data("/revenue?from=2026-04-01&to=2026-04-30");
  // April's 30 days look back to 2 March, so the step of 31 March is the previous money.
  EXPECT_EQ(april["previousCollected"], 1000);
  // Ends the day before the first step, and the 27 days before it hold none either.
  const Json january = Data("/revenue?from=2026-01-01&to=2026-01-27");
  EXPECT_EQ(january["previousCollected"], 0);
  EXPECT_FALSE(january.contains("collectedChange"));
}

TEST_F(ReportRoutesTest, TheActivityIsDailyWeeklyOrMonthlyByTheLengthOfTheRange) {
  // Created before the range begins, so `billed` is 0 in every point and the grouping is seen on
  // the steps alone.
  Visit("1", "dr-a", 100, 100, "paid", "2025-11-01T09:00:00.000Z");
  Step("wed", "1", 10, "cash", "2025-11-05");  // a Wednesday
  Step("sun", "1", 20, "cash", "2025-11-09");
  struct Case {
    std::string to;  // from 2025-11-05
    std::string interval;
    Json activity;
  };
  const Json daily = Json::parse(R"([{"day":"2025-11-05","billed":0,"collected":10},
                                     {"day":"2025-11-09","billed":0,"collected":20}])");
  // A week is named by its Monday and a month by its first day, even when that day lies before the
  // start of the range: here 3 and 1 November for a range from the 5th.
  const Json weekly = Json::parse(R"([{"day":"2025-11-03","billed":0,"collected":30}])");
  const Json monthly = Json::parse(R"([{"day":"2025-11-01","billed":0,"collected":30}])");
  // Lengths count both end days, and the ends chosen stand on each side of the two limits.
  const std::vector<Case> cases = {
      {"2025-12-19", "Daily", daily},      // 45 days
      {"2025-12-20", "Weekly", weekly},    // 46
      {"2026-05-03", "Weekly", weekly},    // 180
      {"2026-05-04", "Monthly", monthly},  // 181
  };
  for (const auto& c : cases) {
    const Json data = Data("/revenue?from=2025-11-05&to=" + c.to);
    EXPECT_EQ(data["activityInterval"], c.interval) << c.to;
    EXPECT_EQ(data["activity"], c.activity) << c.to;
  }
}

TEST_F(ReportRoutesTest, UnpaidBillsAgeInLocalDaysFromTheirCreationDay) {
  // Created at 08:00 local, `back` local days before 17 March; now is 11:00 local.
  struct Bill {
    int back;
    double owed;
  };
  // The days 6 and 7, 29 and 30, 89 and 90 stand on both sides of the bucket edges. A bill made 7
  // days back is already in "8-30", as if its creation day were day one. The sums owed are powers
  // of two, so an amount tells which bills went into it: 12 can be 4 + 8 alone.
  const std::vector<Bill> bills = {{0, 1}, {6, 2}, {7, 4}, {29, 8}, {30, 16}, {89, 32}, {90, 64}};
  for (const auto& b : bills) {
    // Counted on whole calendar days, so going back over months needs no care: 90 days before 17
    // March is 17 December 2025, inside the range asked for below.
    const auto day =
        std::chrono::sys_days{std::chrono::year{2026} / 3 / 17} - std::chrono::days{b.back};
    const std::chrono::year_month_day ymd{day};
    const std::string created =
        fmt::format("{:04d}-{:02d}-{:02d}T07:00:00.000Z", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    // Each bill has 100 paid on top of what is owed, so a report that took the full total as
    // outstanding would fail.
    Visit(std::to_string(b.back), "dr-a", b.owed + 100, 100, "partial", created);
  }
  // Three bills that owe nothing: one settled, one overpaid and one cancelled. None may appear in
  // a bucket or lower the total of 127.
  Visit("paid", "dr-a", 50, 50, "paid", "2026-03-10T07:00:00.000Z");
  Visit("over", "dr-a", 50, 60, "partial", "2026-03-10T07:00:00.000Z");
  Visit("gone", "dr-a", 50, 0, "cancelled", "2026-03-10T07:00:00.000Z");
  const Json data = Data("/revenue?from=2025-12-01&to=2026-03-17");
  EXPECT_EQ(data["outstandingAges"], Json::parse(R"([
      {"bucket":"0-7","amount":3,"invoiceCount":2},
      {"bucket":"8-30","amount":12,"invoiceCount":2},
      {"bucket":"31-90","amount":48,"invoiceCount":2},
      {"bucket":"90+","amount":64,"invoiceCount":1}])"));
  EXPECT_EQ(data["outstandingTotal"], 127);
}

TEST_F(ReportRoutesTest, AppointmentsCountByStatusAndByLocalDay) {
  // Made for its patient, 'pt-p', whom the appointments below refer to.
  Visit("p", "dr-a", 0, 0, "", "");
  struct Appointment {
    std::string uuid;
    // Empty for a walk-in, which is then counted on the day it was created.
    std::optional<std::string> scheduled_at;
    std::string status;
    std::string created_at;
  };
  // In UTC the local range runs from 23:00 on 28 February up to, but without, 23:00 on 17 March.
  // "late" is at 23:59 local on the 1st, "next" exactly at the midnight that closes the range, and
  // "before" one minute ahead of the hour before it opens.
  const std::vector<Appointment> appointments = {
      {"early", "2026-02-28T23:30:00.000Z", "done",
       "2026-02-20T09:00:00.000Z"},  // 00:30 on 1 March
      {"late", "2026-03-01T22:59:00.000Z", "no_show", "2026-02-20T09:00:00.000Z"},
      {"walk-in", std::nullopt, "arrived", "2026-03-05T09:00:00.000Z"},
      {"cancel", "2026-03-05T09:00:00.000Z", "cancelled", "2026-03-01T09:00:00.000Z"},
      {"next", "2026-03-17T23:00:00.000Z", "scheduled", "2026-03-01T09:00:00.000Z"},  // 18 March
      {"before", "2026-02-28T22:59:00.000Z", "scheduled", "2026-02-01T09:00:00.000Z"},
  };
  for (const auto& a : appointments) {
    Sql("INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, scheduled_at, status, "
        "created_at) VALUES (?, 'pt-p', 'dr-a', ?, ?, ?)",
        a.uuid, a.scheduled_at, a.status, a.created_at);
  }
  // A deleted appointment drops out altogether, while 'cancel2', cancelled but not deleted, still
  // counts in the total and in the volume.
  Sql("UPDATE appointments SET deleted_at = '2026-03-06T00:00:00.000Z' WHERE uuid = 'cancel'");
  Sql("INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, scheduled_at, status) "
      "VALUES ('cancel2', 'pt-p', 'dr-a', '2026-03-06T09:00:00.000Z', 'cancelled')");

  const Json data = Data("/appointments");
  struct Case {
    std::string key;
    Json expected;
  };
  // Four remain: "early", "late", "walk-in" and "cancel2". One no-show and one cancellation out of
  // four give 0.25 each.
  const std::vector<Case> cases = {
      {"total", 4},
      {"scheduled", 0},
      {"arrived", 1},
      {"inConsultation", 0},
      {"done", 1},
      {"noShow", 1},
      {"cancelled", 1},
      {"walkIns", 1},
      {"noShowRate", 0.25},
      {"cancellationRate", 0.25},
      {"volume", Json::parse(R"([{"day":"2026-03-01","count":2},{"day":"2026-03-05","count":1},
                                 {"day":"2026-03-06","count":1}])")},
  };
  for (const auto& c : cases) EXPECT_EQ(data[c.key], c.expected) << c.key;
}

TEST_F(ReportRoutesTest, PatientsAreCountedByWholeYearsAndBySex) {
  struct Patient {
    std::string uuid;
    std::optional<std::string> born;
    std::optional<std::string> sex;
    std::string created_at;
  };
  // Ages are taken on 17 March 2026. Born on 17 March 2008 is 18 that day, born on the 18th is
  // still 17; the same day apart separates 65 from 64. A missing date, one in another format and
  // 30 February count as unknown, while a birth in the future falls in "0-17".
  const std::vector<Patient> patients = {
      {"none", std::nullopt, "M", "2026-03-02T09:00:00.000Z"},
      {"bad", "17/03/2008", "F", "2026-03-02T09:00:00.000Z"},
      {"feb30", "2000-02-30", std::nullopt, "2025-03-02T09:00:00.000Z"},
      {"eighteen-today", "2008-03-17", "M", "2025-03-02T09:00:00.000Z"},
      {"eighteen-tomorrow", "2008-03-18", "F", "2025-03-02T09:00:00.000Z"},
      {"sixty-five", "1961-03-17", "F", "2025-03-02T09:00:00.000Z"},
      {"sixty-four", "1961-03-18", "", "2025-03-02T09:00:00.000Z"},
      {"thirty-five", "1991-01-01", "M", "2026-02-28T23:30:00.000Z"},  // 1 March local
      {"future", "2030-01-01", "M", "2026-03-17T23:30:00.000Z"},       // 18 March local
  };
  for (const auto& p : patients) {
    Sql("INSERT INTO patients (uuid, first_name, date_of_birth, sex, created_at) "
        "VALUES (?, 'X', ?, ?, ?)",
        p.uuid, p.born, p.sex, p.created_at);
  }
  // Marked active, yet its deletion keeps it out of the total, the active count and the brackets.
  Sql("INSERT INTO patients (uuid, first_name, date_of_birth, is_active, deleted_at) "
      "VALUES ('deleted', 'X', '1950-01-01', 1, '2026-03-01T00:00:00.000Z')");
  Sql("UPDATE patients SET is_active = 0 WHERE uuid IN ('bad', 'future')");

  const Json data = Data("/patients");
  EXPECT_EQ(data["total"], 9);
  EXPECT_EQ(data["active"], 7);
  // "none", "bad" and "thirty-five", the last created at 00:30 local on 1 March. "future" was
  // created on 18 March local and is too late.
  EXPECT_EQ(data["newInPeriod"], 3);
  EXPECT_EQ(data["byAge"], Json::parse(R"([{"label":"unknown","count":3},
      {"label":"0-17","count":2},{"label":"18-34","count":1},{"label":"35-49","count":1},
      {"label":"50-64","count":1},{"label":"65+","count":1}])"));
  EXPECT_EQ(data["bySex"], Json::parse(R"([{"label":"F","count":3},{"label":"M","count":4},
      {"label":"unknown","count":2}])"));
}

// The guard belongs to the group, so each of the three paths is tried with each role: a route
// registered outside the group would let the assistant in.
TEST_F(ReportRoutesTest, OnlyDoctorsManagersAndTheAdministratorSeeReports) {
  for (const char* path : {"/revenue", "/appointments", "/patients"}) {
    ExpectRefusal(Get(path, "assistant"), 403, "You don't have access to this");
    for (const char* role : {"doctor", "manager", "admin"}) {
      EXPECT_EQ(Get(path, role).status, 200) << path << " as " << role;
    }
  }
}

}  // namespace
}  // namespace norvessa::routes::reports
