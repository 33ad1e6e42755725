#pragma once

// reports.sql: the read-only figures of the three management reports (revenue, appointment
// analytics, patient statistics). Nothing here writes.
//
// Money is summed in whole centimes through centimes() and given back in DA, so every
// figure has at most two decimals and 0.1 + 0.2 reads 0.3; a share spread over several rows
// (a visit's services, a payment's lines) is rounded to the centime on each row.
//
// Days are the clinic's local calendar days. A payment's step carries its day already
// (`payment_date`); a payment's creation is an instant, so the statements that bill by
// creation take the UTC instants of the range's local midnights ([start, end)), and those
// that file a creation under a day use its local date.
//
// Terms: live means `deleted_at` is NULL; a counted payment is a live one whose status is
// neither "cancelled" nor "refunded"; the remainder of a payment is its total less its
// paid amount, never below 0; a reversal is a step with `reverses_transaction_uuid` set; a
// refund is any row with a negative amount (a reversal, or a discount's or convention's).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

// ---- rows ----

struct GetAppointmentVolumeByDayRow {
  std::string Day;
  std::int64_t Count = 0;
  static constexpr std::array<std::string_view, 2> kColumns{"day", "count"};
  template <class = void>
  auto Fields() {
    return Tie(Day, Count);
  }
};

struct GetBillingTotalsForRangeRow {
  double BilledTotal = 0;
  double OutstandingTotal = 0;
  std::int64_t InvoiceCount = 0;
  static constexpr std::array<std::string_view, 3> kColumns{"billed_total", "outstanding_total",
                                                            "invoice_count"};
  template <class = void>
  auto Fields() {
    return Tie(BilledTotal, OutstandingTotal, InvoiceCount);
  }
};

struct GetOutstandingAgingRow {
  std::string Bucket;
  double Amount = 0;
  std::int64_t InvoiceCount = 0;
  static constexpr std::array<std::string_view, 3> kColumns{"bucket", "amount", "invoice_count"};
  template <class = void>
  auto Fields() {
    return Tie(Bucket, Amount, InvoiceCount);
  }
};

struct GetPatientAgeBreakdownRow {
  std::string Bracket;
  std::int64_t Count = 0;
  static constexpr std::array<std::string_view, 2> kColumns{"bracket", "count"};
  template <class = void>
  auto Fields() {
    return Tie(Bracket, Count);
  }
};

struct GetPatientSexBreakdownRow {
  std::string Sex;
  std::int64_t Count = 0;
  static constexpr std::array<std::string_view, 2> kColumns{"sex", "count"};
  template <class = void>
  auto Fields() {
    return Tie(Sex, Count);
  }
};

struct GetPatientStatsForRangeRow {
  std::int64_t Total = 0;
  std::int64_t Active = 0;
  std::int64_t NewInPeriod = 0;
  static constexpr std::array<std::string_view, 3> kColumns{"total", "active", "new_in_period"};
  template <class = void>
  auto Fields() {
    return Tie(Total, Active, NewInPeriod);
  }
};

struct GetPaymentMethodBreakdownRow {
  std::string PaymentMethod;
  double Amount = 0;
  std::int64_t TransactionCount = 0;
  static constexpr std::array<std::string_view, 3> kColumns{"payment_method", "amount",
                                                            "transaction_count"};
  template <class = void>
  auto Fields() {
    return Tie(PaymentMethod, Amount, TransactionCount);
  }
};

struct GetRefundTotalsForRangeRow {
  double RefundedTotal = 0;
  std::int64_t RefundCount = 0;
  static constexpr std::array<std::string_view, 2> kColumns{"refunded_total", "refund_count"};
  template <class = void>
  auto Fields() {
    return Tie(RefundedTotal, RefundCount);
  }
};

struct GetRevenueActivityByDayRow {
  std::string Day;
  double Billed = 0;
  double Collected = 0;
  static constexpr std::array<std::string_view, 3> kColumns{"day", "billed", "collected"};
  template <class = void>
  auto Fields() {
    return Tie(Day, Billed, Collected);
  }
};

struct GetRevenueByCategoryRow {
  std::string Category;
  double Total = 0;
  static constexpr std::array<std::string_view, 2> kColumns{"category", "total"};
  template <class = void>
  auto Fields() {
    return Tie(Category, Total);
  }
};

struct GetRevenueByDayRow {
  std::string Day;
  double Total = 0;
  static constexpr std::array<std::string_view, 2> kColumns{"day", "total"};
  template <class = void>
  auto Fields() {
    return Tie(Day, Total);
  }
};

struct GetRevenueByPractitionerRow {
  std::string PractitionerUuid;
  std::string PractitionerName;
  double Billed = 0;
  double Collected = 0;
  double Outstanding = 0;
  std::int64_t InvoiceCount = 0;
  static constexpr std::array<std::string_view, 6> kColumns{
      "practitioner_uuid", "practitioner_name", "billed",
      "collected",         "outstanding",       "invoice_count"};
  template <class = void>
  auto Fields() {
    return Tie(PractitionerUuid, PractitionerName, Billed, Collected, Outstanding, InvoiceCount);
  }
};

struct GetRevenueByServiceRow {
  std::string Label;
  double Billed = 0;
  double Collected = 0;
  std::int64_t Quantity = 0;
  static constexpr std::array<std::string_view, 4> kColumns{"label", "billed", "collected",
                                                            "quantity"};
  template <class = void>
  auto Fields() {
    return Tie(Label, Billed, Collected, Quantity);
  }
};

struct ListRevenueTransactionsRow {
  std::string Uuid;
  std::string PaymentDate;
  std::string PaymentNumber;
  std::optional<std::string> PatientName;
  std::string PractitionerUuid;
  std::string PractitionerName;
  double Amount = 0;
  std::string PaymentMethod;
  std::string PaymentStatus;
  std::optional<std::string> ReversesTransactionUuid;
  static constexpr std::array<std::string_view, 10> kColumns{"uuid",
                                                             "payment_date",
                                                             "payment_number",
                                                             "patient_name",
                                                             "practitioner_uuid",
                                                             "practitioner_name",
                                                             "amount",
                                                             "payment_method",
                                                             "payment_status",
                                                             "reverses_transaction_uuid"};
  template <class = void>
  auto Fields() {
    return Tie(Uuid, PaymentDate, PaymentNumber, PatientName, PractitionerUuid, PractitionerName,
               Amount, PaymentMethod, PaymentStatus, ReversesTransactionUuid);
  }
};

// ---- parameters ----

// Calendar days, both included: compared with a step's `payment_date`.
struct ReportDayRangeParams {
  std::string FromDay;
  std::string ToDay;
  template <class = void>
  auto Fields() const {
    return Tie(FromDay, ToDay);
  }
};

// UTC instants, start included and end excluded.
struct ReportInstantRangeParams {
  std::string Start;
  std::string End;
  template <class = void>
  auto Fields() const {
    return Tie(Start, End);
  }
};

// The day range of the steps (?1, ?2) and the instants of its local midnights (?3, ?4) for
// the payments' creation.
struct ReportRangeParams {
  std::string FromDay;
  std::string ToDay;
  std::string Start;
  std::string End;
  template <class = void>
  auto Fields() const {
    return Tie(FromDay, ToDay, Start, End);
  }
};

struct GetOutstandingAgingParams {
  std::string Start;
  std::string End;
  std::string Now;  // the current instant
  template <class = void>
  auto Fields() const {
    return Tie(Start, End, Now);
  }
};

// ---- statements ----

// The program gathers no statistics, and without them the planner takes the indexes on
// deleted_at (NULL on nearly every row) and status for selective ones and reads every row
// of the table; the unary "+" leaves the range of the report's days to choose the rows.
#define NV_COUNTED_(alias) \
  "+" alias ".deleted_at IS NULL AND +" alias ".status NOT IN ('cancelled', 'refunded')"
#define NV_CREATED_IN_(alias, start, end) \
  alias ".created_at >= " start " AND " alias ".created_at < " end
#define NV_DA_(centimes) "CAST(" centimes " AS REAL) / 100.0"
#define NV_REMAINDER_(alias) \
  "MAX(centimes(" alias ".total_amount) - centimes(" alias ".amount_paid), 0)"

inline constexpr std::string_view kGetBillingTotalsForRange =
    "-- name: GetBillingTotalsForRange :one\n"
    "SELECT " NV_DA_("COALESCE(SUM(centimes(p.total_amount)), 0)") " AS billed_total,\n"
    "       " NV_DA_("COALESCE(SUM(" NV_REMAINDER_("p") "), 0)") " AS outstanding_total,\n"
    "       COUNT(*) AS invoice_count\n"
    "FROM payments p\n"
    "WHERE " NV_CREATED_IN_("p", "?1", "?2") " AND " NV_COUNTED_("p");

// The age is counted in local wall-clock days from the midnight that starts the creation
// day to now: at most 7 is "0-7", at most 30 "8-30", at most 90 "31-90", beyond "90+".
inline constexpr std::string_view kGetOutstandingAging =
    "-- name: GetOutstandingAging :many\n"
    "SELECT bucket, " NV_DA_("SUM(remainder)") " AS amount, COUNT(*) AS invoice_count\n"
    "FROM (\n"
    "  SELECT remainder, age,\n"
    "         CASE WHEN age <= 7 THEN '0-7' WHEN age <= 30 THEN '8-30'\n"
    "              WHEN age <= 90 THEN '31-90' ELSE '90+' END AS bucket\n"
    "  FROM (\n"
    "    SELECT centimes(p.total_amount) - centimes(p.amount_paid) AS remainder,\n"
    "           julianday(?3, 'localtime') - julianday(date(p.created_at, 'localtime')) AS age\n"
    "    FROM payments p\n"
    "    WHERE " NV_CREATED_IN_("p", "?1", "?2") " AND +p.deleted_at IS NULL\n"
    "      AND +p.status IN ('pending', 'partial')\n"
    "      AND centimes(p.total_amount) > centimes(p.amount_paid)))\n"
    "GROUP BY bucket\n"
    "ORDER BY MIN(age)";

inline constexpr std::string_view kGetPaymentMethodBreakdown =
    "-- name: GetPaymentMethodBreakdown :many\n"
    "SELECT t.payment_method AS payment_method, " NV_DA_("SUM(centimes(t.amount))") " AS amount,\n"
    "       COUNT(*) AS transaction_count\n"
    "FROM payment_transactions t\n"
    "JOIN payments p ON p.uuid = t.payment_uuid\n"
    "WHERE +t.deleted_at IS NULL AND t.payment_date >= ?1 AND t.payment_date <= ?2\n"
    "  AND " NV_COUNTED_("p") "\n"
    "GROUP BY t.payment_method\n"
    "ORDER BY SUM(centimes(t.amount)) DESC, t.payment_method ASC";

// Whatever the payment's status or deletion. Every row that hands money back counts: the
// reversal of a step, and the refund rows of a discount or a convention change, which
// reverse no one step.
inline constexpr std::string_view kGetRefundTotalsForRange =
    "-- name: GetRefundTotalsForRange :one\n"
    "SELECT " NV_DA_("-COALESCE(SUM(centimes(t.amount)), 0)") " AS refunded_total,\n"
    "       COUNT(*) AS refund_count\n"
    "FROM payment_transactions t\n"
    "WHERE t.deleted_at IS NULL\n"
    "  AND centimes(t.amount) < 0 AND t.payment_date >= ?1 AND t.payment_date <= ?2";

// Billing is filed under the local day of the payment's creation, collection under the
// step's day.
inline constexpr std::string_view kGetRevenueActivityByDay =
    "-- name: GetRevenueActivityByDay :many\n"
    "SELECT day, " NV_DA_("SUM(billed)") " AS billed, " NV_DA_("SUM(collected)") " AS collected\n"
    "FROM (\n"
    "  SELECT date(p.created_at, 'localtime') AS day, centimes(p.total_amount) AS billed,\n"
    "         0 AS collected\n"
    "  FROM payments p\n"
    "  WHERE " NV_CREATED_IN_("p", "?3", "?4") " AND " NV_COUNTED_("p") "\n"
    "  UNION ALL\n"
    "  SELECT t.payment_date, 0, centimes(t.amount)\n"
    "  FROM payment_transactions t\n"
    "  JOIN payments p ON p.uuid = t.payment_uuid\n"
    "  WHERE +t.deleted_at IS NULL AND t.payment_date >= ?1 AND t.payment_date <= ?2\n"
    "    AND " NV_COUNTED_("p") ")\n"
    "WHERE day >= ?1 AND day <= ?2\n"
    "GROUP BY day\n"
    "ORDER BY day";

// The payment's own deletion is not checked.
inline constexpr std::string_view kGetRevenueByDay =
    "-- name: GetRevenueByDay :many\n"
    "SELECT t.payment_date AS day, " NV_DA_("SUM(centimes(t.amount))") " AS total\n"
    "FROM payment_transactions t\n"
    "JOIN payments p ON p.uuid = t.payment_uuid\n"
    "WHERE +t.deleted_at IS NULL AND t.payment_date >= ?1 AND t.payment_date <= ?2\n"
    "  AND p.status NOT IN ('cancelled', 'refunded')\n"
    "GROUP BY t.payment_date\n"
    "ORDER BY t.payment_date";

// What a visit collected in the range (the live steps of its payment, whatever the
// payment's status or deletion) is spread over its live services in proportion to their
// prices, up to what the services bill; a visit whose live payment is cancelled or refunded
// gives nothing. A visit has one payment, so the steps are summed per payment before the
// payment is read. Each visit's bill is summed beside it from the services' covering index
// and its services are then read again from that index: two index reads cost less than a
// window, which sorts every service row once more before the grouping sorts them again.
inline constexpr std::string_view kGetRevenueByCategory =
    "-- name: GetRevenueByCategory :many\n"
    "WITH paid AS (\n"
    "  SELECT t.payment_uuid AS payment_uuid, SUM(centimes(t.amount)) AS paid\n"
    "  FROM payment_transactions t\n"
    "  WHERE +t.deleted_at IS NULL AND t.payment_date >= ?1 AND t.payment_date <= ?2\n"
    "  GROUP BY t.payment_uuid),\n"
    "visits AS MATERIALIZED (\n"
    "  SELECT px.appointment_uuid AS appointment_uuid, paid.paid AS paid,\n"
    "         (SELECT SUM(centimes(b.unit_price)) FROM visit_services b\n"
    "          WHERE b.appointment_uuid = px.appointment_uuid AND b.deleted_at IS NULL)\n"
    "           AS billed\n"
    "  FROM paid CROSS JOIN payments px ON px.uuid = paid.payment_uuid\n"
    "  WHERE (px.deleted_at IS NOT NULL OR px.status NOT IN ('cancelled', 'refunded'))\n"
    "    AND EXISTS (SELECT 1 FROM appointments a\n"
    "                WHERE a.uuid = px.appointment_uuid AND a.deleted_at IS NULL))\n"
    "SELECT vs.category AS category,\n"
    "       " NV_DA_("COALESCE(SUM(CAST(ROUND(CAST(centimes(vs.unit_price) AS REAL)\n"
    "              * MIN(v.paid, v.billed) / v.billed) AS INTEGER)), 0)") " AS total\n"
    "FROM visits v CROSS JOIN visit_services vs ON vs.appointment_uuid = v.appointment_uuid\n"
    "WHERE vs.deleted_at IS NULL AND v.billed > 0\n"
    "GROUP BY vs.category\n"
    "ORDER BY vs.category";

// Billing by the payments created in the range, collection by the steps of the range; a
// practitioner uuid without a practitioner row gives no row.
inline constexpr std::string_view kGetRevenueByPractitioner =
    "-- name: GetRevenueByPractitioner :many\n"
    "WITH billing AS (\n"
    "  SELECT p.practitioner_uuid AS practitioner_uuid,\n"
    "         SUM(centimes(p.total_amount)) AS billed, COUNT(*) AS invoice_count,\n"
    "         SUM(" NV_REMAINDER_("p") ") AS outstanding\n"
    "  FROM payments p\n"
    "  WHERE " NV_CREATED_IN_("p", "?3", "?4") " AND " NV_COUNTED_("p") "\n"
    "  GROUP BY p.practitioner_uuid),\n"
    "collections AS (\n"
    "  SELECT p.practitioner_uuid AS practitioner_uuid, SUM(centimes(t.amount)) AS collected\n"
    "  FROM payment_transactions t\n"
    "  JOIN payments p ON p.uuid = t.payment_uuid\n"
    "  WHERE +t.deleted_at IS NULL AND t.payment_date >= ?1 AND t.payment_date <= ?2\n"
    "    AND " NV_COUNTED_("p") "\n"
    "  GROUP BY p.practitioner_uuid),\n"
    "ids AS (SELECT practitioner_uuid FROM billing\n"
    "        UNION SELECT practitioner_uuid FROM collections)\n"
    "SELECT pr.uuid AS practitioner_uuid, pr.full_name AS practitioner_name,\n"
    "       " NV_DA_("COALESCE(b.billed, 0)") " AS billed,\n"
    "       " NV_DA_("COALESCE(c.collected, 0)") " AS collected,\n"
    "       " NV_DA_("COALESCE(b.outstanding, 0)") " AS outstanding,\n"
    "       COALESCE(b.invoice_count, 0) AS invoice_count\n"
    "FROM ids\n"
    "JOIN practitioners pr ON pr.uuid = ids.practitioner_uuid\n"
    "LEFT JOIN billing b ON b.practitioner_uuid = ids.practitioner_uuid\n"
    "LEFT JOIN collections c ON c.practitioner_uuid = ids.practitioner_uuid\n"
    "ORDER BY COALESCE(c.collected, 0) DESC, COALESCE(b.billed, 0) DESC, pr.full_name, pr.uuid";

// Per line label: billed and quantity over the payments created in the range; collected is
// each line's share of what its payment collected in the range, up to the payment's total.
// Each counted payment comes once, with what it collected: those created in the range from
// the creation index, then those only collected in it from the steps, summed per payment
// before the payment is read; its lines are read once, beside it.
inline constexpr std::string_view kGetRevenueByService =
    "-- name: GetRevenueByService :many\n"
    "WITH steps AS MATERIALIZED (\n"
    "  SELECT t.payment_uuid AS payment_uuid, SUM(centimes(t.amount)) AS collected\n"
    "  FROM payment_transactions t\n"
    "  WHERE +t.deleted_at IS NULL AND t.payment_date >= ?1 AND t.payment_date <= ?2\n"
    "  GROUP BY t.payment_uuid),\n"
    "bills AS (\n"
    "  SELECT p.uuid AS payment_uuid, 1 AS billed_in_range, s.collected AS collected,\n"
    "         centimes(p.total_amount) AS payment_total\n"
    "  FROM payments p\n"
    "  LEFT JOIN steps s ON s.payment_uuid = p.uuid\n"
    "  WHERE " NV_CREATED_IN_("p", "?3", "?4") " AND " NV_COUNTED_("p") "\n"
    "  UNION ALL\n"
    "  SELECT p.uuid, 0, s.collected, centimes(p.total_amount)\n"
    "  FROM steps s\n"
    "  CROSS JOIN payments p ON p.uuid = s.payment_uuid\n"
    "  WHERE NOT (" NV_CREATED_IN_("p", "?3", "?4") ") AND " NV_COUNTED_("p") "),\n"
    "per_label AS (\n"
    "  SELECT li.label AS label,\n"
    "         COALESCE(SUM(CASE WHEN b.billed_in_range THEN centimes(li.line_total) END), 0)\n"
    "           AS billed,\n"
    "         COALESCE(SUM(CASE WHEN b.collected IS NOT NULL AND b.payment_total > 0\n"
    "                  THEN CAST(ROUND(CAST(centimes(li.line_total) AS REAL)\n"
    "                                  * MIN(b.collected, b.payment_total)\n"
    "                                  / b.payment_total) AS INTEGER) END), 0) AS collected,\n"
    "         COALESCE(SUM(CASE WHEN b.billed_in_range THEN li.quantity END), 0) AS quantity\n"
    "  FROM bills b\n"
    "  CROSS JOIN payment_line_items li ON li.payment_uuid = b.payment_uuid\n"
    "  WHERE +li.deleted_at IS NULL\n"
    "  GROUP BY li.label)\n"
    "SELECT label, " NV_DA_("billed") " AS billed, " NV_DA_("collected") " AS collected,\n"
    "       CAST(quantity AS INTEGER) AS quantity\n"
    "FROM per_label\n"
    "WHERE billed > 0 OR collected > 0\n"
    "ORDER BY per_label.collected DESC, per_label.billed DESC, label ASC\n"
    "LIMIT 10";

// The newest steps first, walked on the payment_date index down to the hundredth.
inline constexpr std::string_view kListRevenueTransactions =
    "-- name: ListRevenueTransactions :many\n"
    "SELECT t.uuid AS uuid, t.payment_date AS payment_date, p.payment_number AS payment_number,\n"
    "       pt.full_name AS patient_name, p.practitioner_uuid AS practitioner_uuid,\n"
    "       pr.full_name AS practitioner_name, " NV_DA_("centimes(t.amount)") " AS amount,\n"
    "       t.payment_method AS payment_method, p.status AS payment_status,\n"
    "       t.reverses_transaction_uuid AS reverses_transaction_uuid\n"
    "FROM payment_transactions t\n"
    "CROSS JOIN payments p ON p.uuid = t.payment_uuid\n"
    "JOIN patients pt ON pt.uuid = p.patient_uuid\n"
    "JOIN practitioners pr ON pr.uuid = p.practitioner_uuid\n"
    "WHERE +t.deleted_at IS NULL AND +p.deleted_at IS NULL\n"
    "  AND t.payment_date >= ?1 AND t.payment_date <= ?2\n"
    "ORDER BY t.payment_date DESC, t.created_at DESC, t.id DESC\n"
    "LIMIT 100";

// The visit time is the booked time, else the creation time; each of the two ranges is
// served by its column's index. The day is the visit time's local date.
inline constexpr std::string_view kGetAppointmentVolumeByDay =
    "-- name: GetAppointmentVolumeByDay :many\n"
    "SELECT date(COALESCE(a.scheduled_at, a.created_at), 'localtime') AS day, COUNT(*) AS count\n"
    "FROM appointments a\n"
    "WHERE a.id IN (SELECT id FROM appointments WHERE scheduled_at >= ?1 AND scheduled_at < ?2\n"
    "               UNION ALL\n"
    "               SELECT id FROM appointments WHERE +scheduled_at IS NULL\n"
    "                 AND created_at >= ?1 AND created_at < ?2)\n"
    "  AND a.deleted_at IS NULL\n"
    "GROUP BY day\n"
    "ORDER BY day";

inline constexpr std::string_view kGetPatientStatsForRange =
    "-- name: GetPatientStatsForRange :one\n"
    "SELECT COUNT(*) AS total,\n"
    "       CAST(COALESCE(SUM(CASE WHEN is_active = 1 THEN 1 ELSE 0 END), 0) AS INTEGER)"
    " AS active,\n"
    "       CAST(COALESCE(SUM(CASE WHEN created_at >= ?1 AND created_at < ?2 THEN 1 ELSE 0 END),"
    " 0) AS INTEGER) AS new_in_period\n"
    "FROM patients WHERE deleted_at IS NULL";

// Whole years by the calendar as of ?1 (today's local day): a birthday not reached yet this
// year takes one off, and a birth date after today counts 0. A birth date that is absent,
// empty or not a real YYYY-MM-DD day is "unknown" (date() alone keeps "2000-02-30"; with a
// modifier it steps the calendar, so only a real day reads back unchanged).
inline constexpr std::string_view kGetPatientAgeBreakdown =
    "-- name: GetPatientAgeBreakdown :many\n"
    "SELECT bracket, COUNT(*) AS count\n"
    "FROM (\n"
    "  SELECT CASE WHEN years IS NULL THEN 'unknown' WHEN years < 18 THEN '0-17'\n"
    "              WHEN years < 35 THEN '18-34' WHEN years < 50 THEN '35-49'\n"
    "              WHEN years < 65 THEN '50-64' ELSE '65+' END AS bracket,\n"
    "         COALESCE(years, -1) AS ordinal\n"
    "  FROM (\n"
    "    SELECT CASE WHEN date_of_birth GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'\n"
    "                     AND date(date_of_birth, '+0 days') = date_of_birth\n"
    "                THEN MAX(CAST(substr(?1, 1, 4) AS INTEGER)\n"
    "                         - CAST(substr(date_of_birth, 1, 4) AS INTEGER)\n"
    "                         - (substr(?1, 6, 5) < substr(date_of_birth, 6, 5)), 0)\n"
    "           END AS years\n"
    "    FROM patients WHERE deleted_at IS NULL))\n"
    "GROUP BY bracket\n"
    "ORDER BY MIN(ordinal)";

inline constexpr std::string_view kGetPatientSexBreakdown =
    "-- name: GetPatientSexBreakdown :many\n"
    "SELECT COALESCE(NULLIF(sex, ''), 'unknown') AS sex, COUNT(*) AS count\n"
    "FROM patients WHERE deleted_at IS NULL\n"
    "GROUP BY 1\n"
    "ORDER BY 1";

#undef NV_REMAINDER_
#undef NV_DA_
#undef NV_CREATED_IN_
#undef NV_COUNTED_

}  // namespace norvessa::models
