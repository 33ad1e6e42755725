// The revenue report's spreading statements give, to the centime and in the same order,
// what their earlier shapes gave, over a generated clinic written the ways real records
// are: services without a price, bills of 0, overpaid and partly paid visits, reversals,
// cancelled, refunded and soft-deleted payments, deleted services, lines and steps, and
// payments created outside the range but paid in it (or the other way round).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/database/models/queries.h"
#include "core/database/models/query.h"
#include "core/database/testing/fixture.h"

namespace norvessa::models {
namespace {

// The statements as they were before they were reshaped, kept here as the reference.
constexpr std::string_view kFormerRevenueByCategory = R"sql(
WITH paid AS (
  SELECT px.appointment_uuid AS appointment_uuid, SUM(centimes(t.amount)) AS paid
  FROM payment_transactions t
  JOIN payments px ON px.uuid = t.payment_uuid
  WHERE +t.deleted_at IS NULL AND t.payment_date >= ?1 AND t.payment_date <= ?2
  GROUP BY px.appointment_uuid),
billed AS (
  SELECT vs.appointment_uuid AS appointment_uuid, SUM(centimes(vs.unit_price)) AS billed
  FROM paid CROSS JOIN visit_services vs ON vs.appointment_uuid = paid.appointment_uuid
  WHERE vs.deleted_at IS NULL
  GROUP BY vs.appointment_uuid)
SELECT vs.category AS category,
       CAST(COALESCE(SUM(CAST(ROUND(CAST(centimes(vs.unit_price) AS REAL)
              * MIN(paid.paid, billed.billed) / billed.billed) AS INTEGER)), 0) AS REAL) / 100.0 AS total
FROM paid
JOIN billed ON billed.appointment_uuid = paid.appointment_uuid
JOIN appointments a ON a.uuid = paid.appointment_uuid AND a.deleted_at IS NULL
JOIN visit_services vs ON vs.appointment_uuid = paid.appointment_uuid
LEFT JOIN payments lp ON lp.appointment_uuid = paid.appointment_uuid
                     AND lp.deleted_at IS NULL
WHERE vs.deleted_at IS NULL AND billed.billed > 0
  AND (lp.id IS NULL OR lp.status NOT IN ('cancelled', 'refunded'))
GROUP BY vs.category
ORDER BY vs.category)sql";

// Days ?1 and ?2 bound the payments, both included; instants ?3 and ?4 bound the creation of the
// bills, the second excluded. A bill enters if it was created or paid in the range. Each line
// receives its part of what was collected, capped at the bill's total: with 1000 collected on a
// bill of 4000, a line of 1000 gets 250, and with 5000 collected it gets 1000, not 1250. A bill of
// 0 collects nothing, which also avoids dividing by zero. Labels are unique after grouping, so
// ordering by label last settles every tie before the cut at 10.
constexpr std::string_view kFormerRevenueByService = R"sql(
WITH collected AS (
  SELECT t.payment_uuid AS payment_uuid, SUM(centimes(t.amount)) AS collected
  FROM payment_transactions t
  JOIN payments p ON p.uuid = t.payment_uuid
  WHERE +t.deleted_at IS NULL AND t.payment_date >= ?1 AND t.payment_date <= ?2
    AND +p.deleted_at IS NULL AND +p.status NOT IN ('cancelled', 'refunded')
  GROUP BY t.payment_uuid),
candidates AS (
  SELECT p.uuid AS payment_uuid FROM payments p
  WHERE p.created_at >= ?3 AND p.created_at < ?4 AND +p.deleted_at IS NULL AND +p.status NOT IN ('cancelled', 'refunded')
  UNION SELECT payment_uuid FROM collected),
items AS (
  SELECT li.label AS label, centimes(li.line_total) AS line_total, li.quantity AS quantity,
         (p.created_at >= ?3 AND p.created_at < ?4) AS billed_in_range,
         c.collected AS collected, centimes(p.total_amount) AS payment_total
  FROM candidates
  JOIN payments p ON p.uuid = candidates.payment_uuid
  JOIN payment_line_items li ON li.payment_uuid = p.uuid
  LEFT JOIN collected c ON c.payment_uuid = p.uuid
  WHERE +li.deleted_at IS NULL AND +p.deleted_at IS NULL AND +p.status NOT IN ('cancelled', 'refunded')),
per_label AS (
  SELECT label,
         COALESCE(SUM(CASE WHEN billed_in_range THEN line_total END), 0) AS billed,
         COALESCE(SUM(CASE WHEN collected IS NOT NULL AND payment_total > 0
                  THEN CAST(ROUND(CAST(line_total AS REAL) * MIN(collected, payment_total)
                                  / payment_total) AS INTEGER) END), 0) AS collected,
         COALESCE(SUM(CASE WHEN billed_in_range THEN quantity END), 0) AS quantity
  FROM items GROUP BY label)
SELECT label, CAST(billed AS REAL) / 100.0 AS billed, CAST(collected AS REAL) / 100.0 AS collected,
       CAST(quantity AS INTEGER) AS quantity
FROM per_label
WHERE billed > 0 OR collected > 0
ORDER BY per_label.collected DESC, per_label.billed DESC, label ASC
LIMIT 10)sql";

// Fill draws from this list with % 5 and from the next with % 6, so a change in either list's
// length needs the same change there.
constexpr const char* kCategories[] = {"visite", "analyse", "acte", "imagerie", "autre"};
// "paid" is listed twice so that it is drawn twice as often as each other status.
constexpr const char* kStatuses[] = {"pending", "partial", "paid", "paid", "cancelled", "refunded"};

// GoogleTest builds a new fixture for each test, so each one creates its own database and starts
// again from the same seed.
class ReshapedRevenueStatementsTest : public ::testing::Test {
 protected:
  // A fatal failure here, including one raised inside Fill or Run, keeps the test body from
  // running over a half-filled database.
  void SetUp() override {
    auto made = database::testing::TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    Fill();
  }

  // Works only while tx_ points at an open transaction, that is, inside Fill. A failed ASSERT
  // returns from this function alone, so Fill goes on to its next statement with the failure
  // recorded.
  template <class... Args>
  void Run(std::string_view sql, const Args&... args) {
    auto st = Exec(*tx_, sql, args...);
    ASSERT_TRUE(st) << st.error().message;
  }

  // A day of 2025 or 2026, so that some records fall outside every range tested.
  std::string Day() {
    // The day stops at 28 so that every month, February included, gives a date that exists. Zero
    // padding matters too, because the statements compare days as text.
    return fmt::format("20{}-{:02}-{:02}", 25 + draw_() % 2, 1 + draw_() % 12, 1 + draw_() % 28);
  }
  // One call in `one_in` on average gives a deletion time; the others give an empty value, which
  // leaves the record live. `one_in` must not be 0, since it is a divisor. The former statements
  // test only whether the time is null, so one fixed instant is enough.
  std::optional<std::string> SometimesDeleted(unsigned one_in) {
    if (draw_() % one_in != 0) return std::nullopt;
    return "2026-01-01T00:00:00.000Z";
  }
  double Amount() {
    // The 0 makes free services and empty bills; 999.99 and 0.01 make shares that do not fall on
    // whole centimes, where a different rounding would show.
    const double amounts[] = {0, 500, 1250.5, 3000, 999.99, 0.01};
    return amounts[draw_() % std::size(amounts)];
  }

  // Fixed draws, so a failure is the same failure on every run.
  void Fill() {
    // The whole clinic goes in under one transaction and is committed at the end, before the tests
    // read through the pool.
    auto tx = db_->pool().BeginImmediate();
    ASSERT_TRUE(tx) << tx.error().message;
    // Run writes through this pointer, so it is set before the first insert.
    tx_ = &*tx;
    // Every visit and bill names this patient and the practitioner below, so both rows go in
    // first.
    Run("INSERT INTO patients (uuid, first_name) VALUES ('pt', 'Amina')");
    Run("INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr A')");
    for (int v = 0; v < 600; ++v) {
      const std::string visit = fmt::format("a{}", v);
      Run("INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, deleted_at) "
          "VALUES (?, 'pt', 'dr', ?)",
          visit, SometimesDeleted(23));
      // The count is drawn once, in the loop's initialiser, and gives 0 to 4 services. Drawing it
      // in the condition would change the limit at each turn.
      for (unsigned s = 0, n = draw_() % 5; s < n; ++s) {
        const double price = Amount();
        Run("INSERT INTO visit_services (uuid, appointment_uuid, name, category, unit_price, "
            "deleted_at) VALUES (?, ?, 'S', ?, ?, ?)",
            fmt::format("vs{}-{}", v, s), visit, kCategories[draw_() % 5],
            draw_() % 9 == 0 ? std::optional<double>() : std::optional(price),
            SometimesDeleted(11));
      }
      // Such a visit has services but no lines and no payments either, as the rest of the turn is
      // skipped.
      if (draw_() % 7 == 0) continue;  // a visit without a bill
      const std::string bill = fmt::format("p{}", v);
      // The total is drawn apart from the services and the lines, so it need not equal their sum.
      // That lets the collected amount fall below, on or above each of them.
      const double total = draw_() % 10 == 0 ? 0 : Amount() + Amount();
      Run("INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
          "practitioner_uuid, total_amount, amount_paid, status, created_at, deleted_at) "
          "VALUES (?, ?, ?, 'pt', 'dr', ?, ?, ?, ?, ?)",
          bill, fmt::format("9{:08}", v), visit, total, Amount(), kStatuses[draw_() % 6],
          fmt::format("{}T{:02}:30:00.000Z", Day(), draw_() % 24), SometimesDeleted(19));
      // Fourteen possible labels are more than the 10 rows the by-service statement returns, so
      // its order and its cut can both be put to the test.
      for (unsigned l = 0, n = draw_() % 5; l < n; ++l) {
        Run("INSERT INTO payment_line_items (uuid, payment_uuid, label, category, unit_price, "
            "quantity, line_total, deleted_at) VALUES (?, ?, ?, 'acte', 0, ?, ?, ?)",
            fmt::format("li{}-{}", v, l), bill, fmt::format("Service {}", draw_() % 14),
            1 + draw_() % 3, Amount(), SometimesDeleted(13));
      }
      for (unsigned t = 0, n = draw_() % 4; t < n; ++t) {
        // About one payment in six is a reversal with a negative amount. The others are multiplied
        // by 1 to 3, which makes overpaid bills and exercises the cap on the collected share.
        const double amount = draw_() % 6 == 0 ? -Amount() : Amount() * (1 + draw_() % 3);
        Run("INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_date, "
            "deleted_at) VALUES (?, ?, ?, ?, ?)",
            fmt::format("t{}-{}", v, t), bill, amount, Day(), SometimesDeleted(13));
      }
    }
    // Cleared as the filling ends; Run must not be called after this.
    tx_ = nullptr;
    ASSERT_TRUE(tx->Commit());
  }

  database::Tx* tx_ = nullptr;  // the filling's transaction
  // The standard fixes this engine's sequence for a given seed. Adding, removing or moving a draw
  // changes the records drawn after it.
  std::mt19937 draw_{20260401};
  std::unique_ptr<database::testing::TestDatabase> db_;
};

// Days written YYYY-MM-DD, both ends included.
struct Range {
  const char* from;
  const char* to;
};

// A year, a month, a day, and a range whose end comes before its start.
constexpr Range kRanges[] = {{"2025-04-01", "2026-03-31"},
                             {"2025-11-01", "2025-11-30"},
                             {"2026-02-14", "2026-02-14"},
                             {"2026-03-10", "2026-03-05"}};

// Payments are compared by day and bills by instant, so the range is given in both forms:
// 2026-02-14 alone becomes 2026-02-14T00:00:00.000Z to 2026-02-14T23:59:59.999Z. Fill creates its
// bills at half past an hour, so none falls on either end.
ReportRangeParams InstantsOf(const Range& r) {
  return {r.from, r.to, std::string(r.from) + "T00:00:00.000Z",
          std::string(r.to) + "T23:59:59.999Z"};
}

// The former statement spreads what a visit paid in the range over its services by price, capped
// at their sum: 1750 paid on services of 500 and 3000 gives 250 and 1500. A visit whose bill is
// cancelled or refunded is left out, while one whose only bill is soft-deleted still counts,
// because the join then finds no live bill to refuse.
TEST_F(ReshapedRevenueStatementsTest, ByCategoryGivesWhatItGaveBefore) {
  Queries q(db_->pool());
  // Set once any range gives a total other than 0. Without it, two statements that both returned
  // nothing would pass; it covers all ranges together because the reversed one is rightly empty.
  bool some = false;
  for (const Range& r : kRanges) {
    SCOPED_TRACE(fmt::format("{} to {}", r.from, r.to));
    auto now = q.GetRevenueByCategory({r.from, r.to});
    ASSERT_TRUE(now) << now.error().message;
    auto before = QueryMany<GetRevenueByCategoryRow>(db_->pool(), kFormerRevenueByCategory,
                                                     ReportDayRangeParams{r.from, r.to});
    ASSERT_TRUE(before) << before.error().message;
    ASSERT_EQ(now->size(), before->size());
    for (std::size_t i = 0; i < now->size(); ++i) {
      EXPECT_EQ((*now)[i].Category, (*before)[i].Category);
      // Compared without tolerance: the former total is a whole number of centimes divided by 100,
      // so a difference of a single centime must fail.
      EXPECT_EQ((*now)[i].Total, (*before)[i].Total) << (*now)[i].Category;
      some = some || (*now)[i].Total != 0;
    }
  }
  EXPECT_TRUE(some);
}

TEST_F(ReshapedRevenueStatementsTest, ByServiceGivesWhatItGaveBefore) {
  Queries q(db_->pool());
  bool some = false;
  for (const Range& r : kRanges) {
    SCOPED_TRACE(fmt::format("{} to {}", r.from, r.to));
    const ReportRangeParams range = InstantsOf(r);
    // Both statements get the same four bounds, so a difference can come only from their SQL.
    auto now = q.GetRevenueByService(range);
    ASSERT_TRUE(now) << now.error().message;
    auto before = QueryMany<GetRevenueByServiceRow>(db_->pool(), kFormerRevenueByService, range);
    ASSERT_TRUE(before) << before.error().message;
    ASSERT_EQ(now->size(), before->size());
    // Rows are matched by position and not by label, so a change in the order fails as well as a
    // change in a figure.
    for (std::size_t i = 0; i < now->size(); ++i) {
      EXPECT_EQ((*now)[i].Label, (*before)[i].Label);
      EXPECT_EQ((*now)[i].Billed, (*before)[i].Billed) << (*now)[i].Label;
      EXPECT_EQ((*now)[i].Collected, (*before)[i].Collected) << (*now)[i].Label;
      EXPECT_EQ((*now)[i].Quantity, (*before)[i].Quantity) << (*now)[i].Label;
      some = some || (*now)[i].Collected != 0;
    }
  }
  EXPECT_TRUE(some);
}

}  // namespace
}  // namespace norvessa::models
