// The reads of the billing screens: the payment list and its pages, the rows and revisions
// of one payment, the print history and the revenue windows.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/base/testing/scoped_tz.h"
#include "core/database/models/queries.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "routes/payments/services.h"
#include "routes/payments/test_fixture.h"

namespace norvessa::routes::payments {
namespace {

// Covers the turns where day arithmetic goes wrong most easily: both ends of a week, a change of
// month, a change of year and a leap day.
TEST(RevenueWeekTest, WeeksStartOnMondayAndMonthsOnTheFirst) {
  struct Case {
    const char* day;
    const char* week;
    const char* month;
  } cases[] = {
      {"2026-03-04", "2026-03-02", "2026-03-01"},  // a Wednesday
      {"2026-03-02", "2026-03-02", "2026-03-01"},  // a Monday is its own week's start
      {"2026-03-01", "2026-02-23", "2026-03-01"},  // a Sunday closes the week
      {"2026-01-01", "2025-12-29", "2026-01-01"},  // the week began last year
      {"2024-02-29", "2024-02-26", "2024-02-01"},  // a leap day
  };
  for (const auto& c : cases) {
    auto week = startOfWeek(c.day);
    auto month = startOfMonth(c.day);
    // Both results are read below, so a refusal has to stop the test here.
    ASSERT_TRUE(week && month) << c.day;
    EXPECT_EQ(*week, c.week) << c.day;
    EXPECT_EQ(*month, c.month) << c.day;
  }
  // A month and a day that do not exist, another way of writing a date, and no date at all.
  for (const char* bad : {"2026-13-01", "2026-02-30", "04/03/2026", ""}) {
    auto week = startOfWeek(bad);
    ASSERT_FALSE(week) << bad;
    // Compared with the day parser's own message, not a copied text, so the two cannot drift
    // apart.
    EXPECT_EQ(week.error().message, helpers::DayRange(bad).error().message);
    EXPECT_FALSE(startOfMonth(bad)) << bad;
  }
}

// Writes payments and rows straight through the queries and not through the service, so each test
// can choose the timestamps, days and statuses that the reads sort and filter by.
class PaymentListingsTest : public testing::PaymentServiceFixture {
 public:
  // A payment row created at `created_at` for a visit of `patient`, in `status`.
  std::string Payment(const std::string& patient, const std::string& created_at,
                      const std::string& status = "pending") {
    // Every payment gets a visit of its own, so filtering by visit picks out exactly one.
    const std::string appointment = Must(db_->InsertAppointment(patient, practitioner_));
    models::CreatePaymentParams p;
    p.Uuid = helpers::GenerateUUID();
    // Built from the UUID to keep the numbers distinct however many payments a test makes.
    p.PaymentNumber = "PAY-" + p.Uuid;
    p.AppointmentUuid = appointment;
    p.PatientUuid = patient;
    p.PractitionerUuid = practitioner_;
    p.Status = status;
    p.CreatedAt = created_at;
    auto q = Q();
    return Must(q.CreatePayment(p)).Uuid;
  }
  // A row of `amount` on `day`; a reversal when it names the row it reverses.
  std::string Row(const std::string& payment, double amount, const std::string& day,
                  const std::string& method = "cash",
                  std::optional<std::string> reverses = std::nullopt) {
    const std::string uuid = helpers::GenerateUUID();
    auto q = Q();
    // The same insert serves both kinds of row: with no reversed UUID it is an ordinary step, with
    // one it is a refund.
    Must(q.CreateTransactionReversal(
        {uuid, payment, amount, method, day, std::nullopt, std::move(reverses)}));
    return uuid;
  }
  // Keeps the list's order, so comparing the result also checks the sorting.
  std::vector<std::string> Uuids(const PaymentListResponse& list) {
    std::vector<std::string> out;
    for (const auto& p : list.payments) out.push_back(p.uuid);
    return out;
  }
  Envelope<PaymentListResponse> List(ListPaymentsRequest r) { return service_->ListPayments(r); }
};

// ---- the payment list ----

TEST_F(PaymentListingsTest, PagesCountTheMatchingPaymentsAndSaturate) {
  std::vector<std::string> made;  // oldest first
  // One second apart, from 08:00:00 for the first to 08:01:59 for the last, so no two payments tie
  // and the order is certain.
  for (int i = 0; i < 120; ++i) {
    made.push_back(
        Payment(patient_, fmt::format("2026-03-01T08:{:02d}:{:02d}.000Z", i / 60, i % 60)));
  }
  // At 50 per page, the offset of page 2^62 is beyond a 64-bit integer, so it has to stop at a
  // limit and yield an empty page. The last case uses the largest page number with one row per
  // page: its offset still fits, but there is no number left for a page after it.
  constexpr std::int64_t kFar = std::int64_t{1} << 62;
  struct Case {
    const char* name;
    std::int64_t page, per_page;
    std::int64_t want_page, want_per_page;
    std::size_t want_rows;
    bool want_more;
  } cases[] = {
      {"page 1", 1, 50, 1, 50, 50, true},
      {"page 2", 2, 50, 2, 50, 50, true},
      {"last page", 3, 50, 3, 50, 20, false},
      {"page 0 and per-page 0", 0, 0, 1, 50, 50, true},
      {"negative per-page", 1, -3, 1, 50, 50, true},
      {"no upper bound", 1, 500, 1, 500, 120, false},
      {"a page beyond reach", kFar, 50, kFar, 50, 0, false},
      {"the last page there is", std::numeric_limits<std::int64_t>::max(), 1,
       std::numeric_limits<std::int64_t>::max(), 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = List({.page = c.page, .per_page = c.per_page});
    ASSERT_TRUE(got.success) << got.error;
    EXPECT_EQ(got.message, "Payments retrieved successfully");
    EXPECT_EQ(got.data.payments.size(), c.want_rows);
    // The page sent back is the corrected one: 0 comes back as 1, while a page far past the end is
    // kept as asked.
    EXPECT_EQ(got.data.pagination.page, c.want_page);
    EXPECT_EQ(got.data.pagination.per_page, c.want_per_page);
    EXPECT_EQ(got.data.pagination.total, 120);
    // Division rounded up: with 50 per page (120 + 49) / 50 is 3, with 500 per page (120 + 499) /
    // 500 is 1.
    EXPECT_EQ(got.data.pagination.total_pages, (120 + c.want_per_page - 1) / c.want_per_page);
    EXPECT_EQ(got.data.pagination.has_more, c.want_more);
  }
  // Newest first, each page taking up where the last left off.
  auto second = List({.page = 2, .per_page = 50});
  // front and back need a non-empty list, so a wrong size stops the test here.
  ASSERT_EQ(second.data.payments.size(), 50u);
  // Page 1 holds made[119] down to made[70], so page 2 runs from made[69] to made[20] and leaves
  // 20 rows for page 3.
  EXPECT_EQ(second.data.payments.front().uuid, made[69]);
  EXPECT_EQ(second.data.payments.back().uuid, made[20]);
}

TEST_F(PaymentListingsTest, FiltersBySearchStatusPatientAndVisit) {
  const std::string other = Must(db_->InsertPatient("Karim", "Saadi"));
  // Only this patient is given the number, so the phone search below can match nobody else.
  ASSERT_TRUE(
      db_->Exec("UPDATE patients SET phone_number = '0661234567' WHERE uuid = '" + other + "'"));
  const std::string amina = Payment(patient_, "2026-03-01T08:00:00.000Z");
  const std::string karim = Payment(other, "2026-03-01T09:00:00.000Z", "paid");
  const std::string gone = Payment(other, "2026-03-01T10:00:00.000Z");
  // The deleted payment is the newest one and belongs to Karim, so it would show up in the name,
  // phone and patient cases if deleted rows were not left out.
  ASSERT_TRUE(Q().SoftDeletePayment(gone));
  // Payment() creates the visit itself and returns only the payment's UUID, so the visit is read
  // back from the row.
  const std::string karim_visit = Must(Q().GetPaymentByUUID(karim)).AppointmentUuid;

  struct Case {
    const char* name;
    ListPaymentsRequest request;
    std::vector<std::string> want;
  } cases[] = {
      {"everything live", {}, {karim, amina}},
      {"a name inside the full name", {.search = "Saad"}, {karim}},
      {"a phone number inside", {.search = "12345"}, {karim}},
      {"nobody", {.search = "Zed"}, {}},
      {"a status", {.status = "pending"}, {amina}},
      {"a patient", {.patient_uuid = other}, {karim}},
      {"a visit", {.appointment_uuid = karim_visit}, {karim}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = List(c.request);
    ASSERT_TRUE(got.success) << got.error;
    // Order counts: Karim's payment of 09:00 comes before Amina's of 08:00.
    EXPECT_EQ(Uuids(got.data), c.want);
    // The count has to apply the same filters as the page, or the total would differ from the
    // rows.
    EXPECT_EQ(got.data.pagination.total, static_cast<std::int64_t>(c.want.size()));
  }
  // Each listed payment carries its names and no lines.
  auto all = List({});
  ASSERT_EQ(all.data.payments.size(), 2u);
  // The patient was inserted as first name, then last name, and is shown with the last name first.
  EXPECT_EQ(all.data.payments[0].patient_name, "Saadi Karim");
  EXPECT_EQ(all.data.payments[0].patient_phone, "0661234567");
  EXPECT_EQ(all.data.payments[0].practitioner_name, "Dr Haddad");
  // The list leaves the convention's name empty for every payment.
  EXPECT_EQ(all.data.payments[0].convention_name, "");
  EXPECT_TRUE(all.data.payments[0].line_items.empty());
}

// The list's days are the clinic's days: half past midnight in Algiers is the evening
// before in UTC, and is listed under the local day.
TEST_F(PaymentListingsTest, DaysAreLocalDaysOnEitherSide) {
  // Algiers is one hour ahead of UTC, so these fall at 00:30 and 09:00 on the 4th and 01:30 on the
  // 5th there. In UTC the first still belongs to the 3rd, which is why the same request gives
  // different lists in the two zones.
  const std::string late = Payment(patient_, "2026-03-03T23:30:00.000Z");
  const std::string morning = Payment(patient_, "2026-03-04T08:00:00.000Z");
  const std::string next = Payment(patient_, "2026-03-05T00:30:00.000Z");
  struct Case {
    const char* tz;
    ListPaymentsRequest request;
    std::vector<std::string> want;
  } cases[] = {
      {"Africa/Algiers", {.from = "2026-03-04", .to = "2026-03-04"}, {morning, late}},
      {"Africa/Algiers", {.from = "2026-03-05"}, {next}},
      {"Africa/Algiers", {.to = "2026-03-03"}, {}},
      {"UTC", {.from = "2026-03-04", .to = "2026-03-04"}, {morning}},
      {"UTC", {.to = "2026-03-03"}, {late}},
      {"UTC", {.from = "2026-03-05", .to = "2026-03-05"}, {next}},
  };
  for (const auto& c : cases) {
    // Set inside the loop, so each case runs in its own zone.
    norvessa::testing::ScopedTz tz(c.tz);
    SCOPED_TRACE(::testing::Message() << c.tz << " " << c.request.from << ".." << c.request.to);
    auto got = List(c.request);
    ASSERT_TRUE(got.success) << got.error;
    EXPECT_EQ(Uuids(got.data), c.want);
    EXPECT_EQ(got.data.pagination.total, static_cast<std::int64_t>(c.want.size()));
  }
  // One bad day on each side, as from and to are parsed separately.
  for (ListPaymentsRequest bad :
       {ListPaymentsRequest{.from = "2026-13-01"}, ListPaymentsRequest{.to = "04/03/2026"}}) {
    auto got = List(bad);
    EXPECT_FALSE(got.success);
    // The message is the count's even though the day is refused before any query runs.
    EXPECT_EQ(got.message, "Failed to count payments");
    // Picks whichever side was filled in, as the error quotes the day that was sent.
    const std::string& day = bad.from.empty() ? bad.to : bad.from;
    EXPECT_EQ(got.error, "invalid date \"" + day + "\": expected YYYY-MM-DD");
  }
}

// ---- one payment's rows, revisions and prints ----

TEST_F(PaymentListingsTest, RowsAreListedByDayWithTheirRefunds) {
  const std::string payment = Payment(patient_, "2026-03-01T08:00:00.000Z");
  // Inserted before the row of the 1st, so the expected order can only come from the day and not
  // from the order of insertion.
  const std::string later = Row(payment, 300, "2026-03-03");
  const std::string first = Row(payment, 500, "2026-03-01");
  // Takes back the first row on the following day by naming it, and so marks it as refunded.
  const std::string reversal = Row(payment, -500, "2026-03-02", "cash", first);
  const std::string removed = Row(payment, 100, "2026-03-02");
  // A deleted row disappears from the list, which leaves three of the four.
  ASSERT_TRUE(Q().SoftDeletePaymentTransaction(removed));
  auto got = service_->ListPaymentTransactions(payment);
  ASSERT_TRUE(got.success) << got.error;
  EXPECT_EQ(got.message, "Payment steps retrieved successfully");
  ASSERT_EQ(got.data.size(), 3u);
  EXPECT_EQ(got.data[0].uuid, first);
  EXPECT_TRUE(got.data[0].refunded);
  EXPECT_EQ(got.data[1].uuid, reversal);
  // A reversal is not itself refunded: only the row it names is marked.
  EXPECT_FALSE(got.data[1].refunded);
  EXPECT_EQ(got.data[2].uuid, later);
  EXPECT_FALSE(got.data[2].refunded);

  // A payment that does not exist has no rows, and that is a success with an empty list, not an
  // error.
  auto none = service_->ListPaymentTransactions(helpers::GenerateUUID());
  EXPECT_TRUE(none.success);
  EXPECT_TRUE(none.data.empty());
}

TEST_F(PaymentListingsTest, RevisionsNewestFirstAndAnUnreadableSnapshotIsNull) {
  const std::string payment = Payment(patient_, "2026-03-01T08:00:00.000Z");
  // Inserts by plain SQL, so a snapshot that is not valid JSON can be stored. The check is an
  // EXPECT because ASSERT needs a function that returns void, and this one returns the UUID.
  const auto revision = [&](const std::string& created_at, const std::string& snapshot,
                            std::optional<std::string> by) {
    const std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO payment_revisions (uuid, payment_uuid, reason, "
                             "triggered_by_employee_uuid, line_items_snapshot, subtotal_amount, "
                             "surcharge_amount, total_amount, patient_share_amount, "
                             "insurer_share_amount, mutuelle_share_amount, created_at) "
                             "VALUES (?, ?, 'visit_services_changed', ?, ?, 1500, 0, 1500, 300, "
                             "1200, 0, ?)",
                             uuid, payment, by, snapshot, created_at));
    return uuid;
  };
  const std::string old =
      revision("2026-03-01T09:00:00.000Z",
               R"([{"id":1,"uuid":"l1","paymentUuid":"p","label":"Visite","category":"visite",)"
               R"("unitPrice":1500,"quantity":1,"lineTotal":1500,"coveredBy":"patient"}])",
               actor_);
  // Has the later timestamp, so it is listed first, and has no employee, which the JSON checks
  // below rely on.
  const std::string broken = revision("2026-03-02T09:00:00.000Z", "{not json", std::nullopt);

  auto got = service_->ListPaymentRevisions(payment);
  ASSERT_TRUE(got.success) << got.error;
  EXPECT_EQ(got.message, "Payment history retrieved successfully");
  ASSERT_EQ(got.data.size(), 2u);
  EXPECT_EQ(got.data[0].uuid, broken);
  // The broken snapshot is left unset and does not keep the older, readable revision from being
  // listed.
  EXPECT_EQ(got.data[0].line_items_snapshot, std::nullopt);
  // The two absent values are written differently: an unreadable snapshot appears as null, while a
  // missing employee is left out altogether.
  const Json shown = Json(got.data[0]);
  EXPECT_TRUE(shown.at("lineItemsSnapshot").is_null());
  EXPECT_FALSE(shown.contains("triggeredByEmployeeUuid"));
  EXPECT_EQ(got.data[1].uuid, old);
  // The snapshot must be there, with its one line, before it is dereferenced below.
  ASSERT_TRUE(got.data[1].line_items_snapshot);
  ASSERT_EQ(got.data[1].line_items_snapshot->size(), 1u);
  EXPECT_EQ((*got.data[1].line_items_snapshot)[0].label, "Visite");
  EXPECT_EQ(got.data[1].triggered_by_employee_uuid, actor_);
  // The figures are those stored with the revision: 1500 in total, split into 300 for the patient
  // and 1200 for the insurer.
  EXPECT_EQ(got.data[1].total_amount, 1500);
  EXPECT_EQ(got.data[1].insurer_share_amount, 1200);
}

// Prints are picked by three things at once: the operation, the kind of entity and the entity's
// UUID.
TEST_F(PaymentListingsTest, PrintHistoryHoldsThePrintsOfThatPaymentNewestFirst) {
  const std::string payment = Payment(patient_, "2026-03-01T08:00:00.000Z");
  const std::string other = Payment(patient_, "2026-03-01T09:00:00.000Z");
  const auto entry = [&](const std::string& operation, const std::string& entity_type,
                         const std::string& entity, const std::string& at) {
    const std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO audit_logs (uuid, employee_uuid, operation_type, "
                             "entity_type, entity_uuid, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                             uuid, actor_, operation, entity_type, entity, at));
    return uuid;
  };
  // Two entries belong in the answer. Each of the other three misses in one respect: a view and
  // not a print, another payment, and the same UUID recorded under the type "appointment".
  const std::string first = entry("print", "payment", payment, "2026-03-01T10:00:00.000Z");
  entry("view", "payment", payment, "2026-03-01T10:30:00.000Z");
  const std::string second = entry("print", "payment", payment, "2026-03-01T11:00:00.000Z");
  entry("print", "payment", other, "2026-03-01T11:00:00.000Z");
  entry("print", "appointment", payment, "2026-03-01T11:00:00.000Z");

  auto got = service_->GetPaymentPrintHistory(payment);
  ASSERT_TRUE(got.success) << got.error;
  EXPECT_EQ(got.message, "Print history retrieved successfully");
  ASSERT_EQ(got.data.entries.size(), 2u);
  // The entry of 11:00 comes before the one of 10:00, the reverse of the order they were made in.
  EXPECT_EQ(got.data.entries[0].uuid, second);
  EXPECT_EQ(got.data.entries[1].uuid, first);
  EXPECT_EQ(got.data.entries[0].created_at, "2026-03-01T11:00:00.000Z");
  // Read from the database and not written out, so the test does not depend on what the fixture
  // calls its employee.
  const std::string name = Must(models::QueryOne<std::string>(
      db_->pool(), "SELECT full_name FROM employees WHERE uuid = ?", actor_));
  EXPECT_EQ(got.data.entries[0].employee_name, name);

  auto none = service_->GetPaymentPrintHistory(helpers::GenerateUUID());
  EXPECT_TRUE(none.success);
  // With no prints the answer still has its entries key, holding an empty array and not null.
  EXPECT_EQ(Json(none.data), (Json{{"entries", Json::array()}}));
}

// ---- the revenue windows ----

TEST_F(PaymentListingsTest, RevenueWindowsOfAWednesdayAndOfASunday) {
  const std::string payment = Payment(patient_, "2026-02-20T08:00:00.000Z", "partial");
  // The amounts are chosen so that each sum shows which rows are in it: a stray row from last
  // month adds 1, one from after the day adds 5000.
  Row(payment, 1, "2026-02-28");  // last month
  Row(payment, 10, "2026-03-01", "card");
  Row(payment, 100, "2026-03-02", "cheque");
  // As doubles, 0.1 + 0.2 is not exactly 0.3. The test expects exactly 0.3, so the totals have to
  // come back rounded.
  Row(payment, 0.1, "2026-03-04", "virement");
  Row(payment, 0.2, "2026-03-04", "virement");
  Row(payment, 2000, "2026-03-04", "tiers_payant");
  Row(payment, 5000, "2026-03-05");  // after the day

  auto wednesday = service_->GetRevenueSummary("2026-03-04");
  ASSERT_TRUE(wednesday.success) << wednesday.error;
  EXPECT_EQ(wednesday.message, "Revenue summary retrieved successfully");
  const RevenueSummary& w = wednesday.data;
  // The three rows of the 4th: 0.1 + 0.2 + 2000 is 2000.3. The methods nobody used are 0 and not
  // missing.
  EXPECT_EQ(Json(w.today), (Json{{"total", 2000.3},
                                 {"paymentCount", 3},
                                 {"cashTotal", 0},
                                 {"cardTotal", 0},
                                 {"chequeTotal", 0},
                                 {"virementTotal", 0.3},
                                 {"tiersPayantTotal", 2000}}));
  // Adds the cheque of 100 from Monday to the day's 2000.3, which makes four rows.
  EXPECT_EQ(w.week_to_date.total, 2100.3);  // Monday 2 March to the day
  EXPECT_EQ(w.week_to_date.payment_count, 4);
  // The card payment of 10 on Sunday the 1st falls in the month but not in this week, hence 2110.3
  // and five rows.
  EXPECT_EQ(w.month_to_date.total, 2110.3);
  EXPECT_EQ(w.month_to_date.card_total, 10);
  EXPECT_EQ(w.month_to_date.payment_count, 5);

  // A Sunday: the week began last month, so it counts from the first.
  auto sunday = service_->GetRevenueSummary("2026-03-01");
  ASSERT_TRUE(sunday.success) << sunday.error;
  // All three windows shrink to the one day, with its single row of 10. Had the week kept its
  // start of 23 February, the row of the 28th would have made it 11.
  for (const RevenueWindow* window :
       {&sunday.data.today, &sunday.data.week_to_date, &sunday.data.month_to_date}) {
    EXPECT_EQ(window->total, 10);
    EXPECT_EQ(window->payment_count, 1);
  }

  // The refusal comes from finding the start of the week, so it is reported as a bad reference
  // date and quotes the day.
  auto bad = service_->GetRevenueSummary("2026-13-01");
  EXPECT_FALSE(bad.success);
  EXPECT_EQ(bad.message, "Invalid reference date");
  EXPECT_EQ(bad.error, "invalid date \"2026-13-01\": expected YYYY-MM-DD");
}

TEST_F(PaymentListingsTest, AnEmptyDayIsTodayByTheClinicsClock) {
  // Today depends on the local zone as well as on the clock, so the zone is fixed for the whole
  // test.
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  const std::string payment = Payment(patient_, "2026-03-01T08:00:00.000Z", "partial");
  // One row on each side of midnight, with different amounts, so the total tells which day was
  // taken as today.
  Row(payment, 40, "2026-03-05");
  Row(payment, 2, "2026-03-06");
  // The fixture's clock stands on the 5th at this point, so only the row of 40 is counted.
  auto got = service_->GetRevenueSummary("");
  ASSERT_TRUE(got.success) << got.error;
  EXPECT_EQ(got.data.today.total, 40);
  // 23:30 UTC on the 5th is already the 6th in Algiers.
  clock_->Set(std::chrono::time_point_cast<TimePoint::duration>(
      *helpers::ParseISOTimestamp("2026-03-05T23:30:00.000Z")));
  got = service_->GetRevenueSummary("");
  ASSERT_TRUE(got.success) << got.error;
  EXPECT_EQ(got.data.today.total, 2);
  // The month takes in both days: 40 + 2.
  EXPECT_EQ(got.data.month_to_date.total, 42);
}

// Revenue follows the day of each row, so a refund lowers the day it was made and leaves the day
// of the original step as it was.
TEST_F(PaymentListingsTest, ARefundCountsOnItsOwnDayAndEndedPaymentsCountNowhere) {
  const std::string payment = Payment(patient_, "2026-03-01T08:00:00.000Z", "partial");
  const std::string step = Row(payment, 1000, "2026-03-02");
  Row(payment, -1000, "2026-03-04", "cash", step);
  // The rows of the cancelled and the refunded payment fall on the same day as the refund. If they
  // were counted, 700 + 300 - 1000 would bring that day to 0 and not -1000.
  const std::string cancelled = Payment(patient_, "2026-03-01T09:00:00.000Z", "cancelled");
  Row(cancelled, 700, "2026-03-04");
  const std::string refunded = Payment(patient_, "2026-03-01T10:00:00.000Z", "refunded");
  Row(refunded, 300, "2026-03-04");

  auto got = service_->GetRevenueSummary("2026-03-04");
  ASSERT_TRUE(got.success) << got.error;
  EXPECT_EQ(got.data.today.total, -1000);
  // The refund is counted as a row of its own, even though its amount is negative.
  EXPECT_EQ(got.data.today.payment_count, 1);
  EXPECT_EQ(got.data.today.cash_total, -1000);
  // The step of the 2nd and its refund of the 4th cancel out over the month, yet both are counted,
  // which is why the count is 2 beside a total of 0.
  EXPECT_EQ(got.data.month_to_date.total, 0);
  EXPECT_EQ(got.data.month_to_date.payment_count, 2);
}

}  // namespace
}  // namespace norvessa::routes::payments
