/*
 * Carries the range a caller asks for and the figures a report answers with, as plain records that
 * convert to and from JSON. A ReportRangeRequest goes into each report, and RevenueReport,
 * AppointmentAnalytics or PatientStatistics comes back inside an APIResponse; the smaller records
 * are the rows of their lists. Each record names its members a second time in NV_JSON_FIELDS, next
 * to the key used outside, so a new member needs an entry there as well. The members have
 * defaults, so a record that is not filled holds zeros, empty texts and empty lists.
 */
#pragma once

// Records of the three management reports. Amounts are DA with at most two decimals, counts
// are integers, rates and changes are ratios.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/response.h"

namespace norvessa::routes::reports {

// Lets the report code write APIResponse<RevenueReport> without naming the types namespace.
template <class T>
using APIResponse = types::APIResponse<T>;

// Built from the query parameters of the same names; either may be empty.
struct ReportRangeRequest {
  // Kept as the text that was given and not as a parsed day, so a value such as 2026-3-5 travels
  // unchanged until readDay refuses it. The tests fill this record by position: swapping the two
  // members would still compile and would reverse every range.
  std::string from = {};
  std::string to = {};
  // The query keys of every report.
  NV_JSON_FIELDS(ReportRangeRequest, NV_FIELD("from", from), NV_FIELD("to", to))
};

struct CategoryTotal {
  std::string category = {};
  double total = 0;
  NV_JSON_FIELDS(CategoryTotal, NV_FIELD("category", category), NV_FIELD("total", total))
};

// A single figure per day, for the trend; the activity series needs two and has its own record
// below.
struct AmountPoint {
  std::string day = {};
  double total = 0;
  NV_JSON_FIELDS(AmountPoint, NV_FIELD("day", day), NV_FIELD("total", total))
};

// Tests build this record by position, so the order of its members matters: `billed` and
// `collected` have the same type, and swapping them would go unnoticed by the compiler.
struct RevenueActivityPoint {
  // The first day of the bucket once points are grouped: 2026-03-04 and 2026-03-08 both go under
  // Monday 2026-03-02 by week, and under 2026-03-01 by month. The text alone does not tell which,
  // so read it with the report's activity_interval.
  std::string day = {};
  double billed = 0;
  double collected = 0;
  NV_JSON_FIELDS(RevenueActivityPoint, NV_FIELD("day", day), NV_FIELD("billed", billed),
                 NV_FIELD("collected", collected))
};

struct PractitionerRevenue {
  // Names need not be unique, so rows are told apart by this identifier and not by the name.
  std::string practitioner_uuid = {};
  std::string practitioner_name = {};
  double billed = 0;
  double collected = 0;
  double outstanding = 0;
  std::int64_t invoice_count = 0;
  NV_JSON_FIELDS(PractitionerRevenue, NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("practitionerName", practitioner_name), NV_FIELD("billed", billed),
                 NV_FIELD("collected", collected), NV_FIELD("outstanding", outstanding),
                 NV_FIELD("invoiceCount", invoice_count))
};

struct ServiceRevenue {
  std::string label = {};
  // Counts the lines of bills created in the range, whenever they are paid.
  double billed = 0;
  // Counts the part paid in the range, whenever the bill was created, so it can exceed `billed`. A
  // bill of 4000 made in March and paid in April gives April 0 billed and 4000 collected.
  double collected = 0;
  // Follows `billed` and not `collected`: a service only paid for in the range has a quantity of
  // 0.
  std::int64_t quantity = 0;
  NV_JSON_FIELDS(ServiceRevenue, NV_FIELD("label", label), NV_FIELD("billed", billed),
                 NV_FIELD("collected", collected), NV_FIELD("quantity", quantity))
};

struct PaymentMethodRevenue {
  std::string method = {};
  double amount = 0;
  // Counts payments and not bills, since one bill can be settled in several transactions.
  std::int64_t transaction_count = 0;
  NV_JSON_FIELDS(PaymentMethodRevenue, NV_FIELD("method", method), NV_FIELD("amount", amount),
                 NV_FIELD("transactionCount", transaction_count))
};

struct OutstandingAge {
  // The age group as text. Age depends on the current time and not only on the range, so the same
  // request can give other groups on a later day.
  std::string bucket = {};
  double amount = 0;
  std::int64_t invoice_count = 0;
  NV_JSON_FIELDS(OutstandingAge, NV_FIELD("bucket", bucket), NV_FIELD("amount", amount),
                 NV_FIELD("invoiceCount", invoice_count))
};

// Names are carried beside the identifiers, so a row can be shown without a further lookup.
struct RevenueTransaction {
  std::string uuid = {};
  std::string payment_date = {};
  std::string payment_number = {};
  std::string patient_name = {};
  std::string practitioner_uuid = {};
  std::string practitioner_name = {};
  double amount = 0;
  std::string payment_method = {};
  std::string payment_status = {};
  bool is_refund = false;
  NV_JSON_FIELDS(RevenueTransaction, NV_FIELD("uuid", uuid), NV_FIELD("paymentDate", payment_date),
                 NV_FIELD("paymentNumber", payment_number), NV_FIELD("patientName", patient_name),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("practitionerName", practitioner_name), NV_FIELD("amount", amount),
                 NV_FIELD("paymentMethod", payment_method),
                 NV_FIELD("paymentStatus", payment_status), NV_FIELD("isRefund", is_refund))
};

// The totals by payment method appear twice, as five fixed members and as the open list
// `payment_methods`.
struct RevenueReport {
  std::string from = {};
  std::string to = {};
  double total = 0;
  std::int64_t payment_count = 0;
  double cash_total = 0;
  double card_total = 0;
  double cheque_total = 0;
  double virement_total = 0;
  double tiers_payant_total = 0;
  std::vector<CategoryTotal> by_category = {};
  std::vector<AmountPoint> trend = {};
  double billed_total = 0;
  double outstanding_total = 0;
  double refunded_total = 0;
  std::int64_t refund_count = 0;
  std::int64_t invoice_count = 0;
  // Concerns the period of equal length that ends the day before `from`: for 2026-03-01 to
  // 2026-03-17 that is 2026-02-12 to 2026-02-28.
  double previous_collected = 0;
  // Absent when nothing was collected in the previous period.
  std::optional<double> collected_change = {};
  // Says how much time each point of `activity` covers, "Daily", "Weekly" or "Monthly"; a range of
  // 60 days gives "Weekly".
  std::string activity_interval = {};
  std::vector<RevenueActivityPoint> activity = {};
  std::vector<PractitionerRevenue> by_practitioner = {};
  std::vector<ServiceRevenue> by_service = {};
  std::vector<PaymentMethodRevenue> payment_methods = {};
  std::vector<OutstandingAge> outstanding_ages = {};
  std::vector<RevenueTransaction> transactions = {};
  // Only collectedChange uses the form that omits an empty value, which keeps a change of 0
  // distinct from having nothing to compare with.
  NV_JSON_FIELDS(
      RevenueReport, NV_FIELD("from", from), NV_FIELD("to", to), NV_FIELD("total", total),
      NV_FIELD("paymentCount", payment_count), NV_FIELD("cashTotal", cash_total),
      NV_FIELD("cardTotal", card_total), NV_FIELD("chequeTotal", cheque_total),
      NV_FIELD("virementTotal", virement_total), NV_FIELD("tiersPayantTotal", tiers_payant_total),
      NV_FIELD("byCategory", by_category), NV_FIELD("trend", trend),
      NV_FIELD("billedTotal", billed_total), NV_FIELD("outstandingTotal", outstanding_total),
      NV_FIELD("refundedTotal", refunded_total), NV_FIELD("refundCount", refund_count),
      NV_FIELD("invoiceCount", invoice_count), NV_FIELD("previousCollected", previous_collected),
      NV_FIELD_OMITEMPTY("collectedChange", collected_change),
      NV_FIELD("activityInterval", activity_interval), NV_FIELD("activity", activity),
      NV_FIELD("byPractitioner", by_practitioner), NV_FIELD("byService", by_service),
      NV_FIELD("paymentMethods", payment_methods), NV_FIELD("outstandingAges", outstanding_ages),
      NV_FIELD("transactions", transactions))
};

struct VolumePoint {
  std::string day = {};
  std::int64_t count = 0;
  NV_JSON_FIELDS(VolumePoint, NV_FIELD("day", day), NV_FIELD("count", count))
};

struct AppointmentAnalytics {
  std::string from = {};
  std::string to = {};
  std::int64_t total = 0;
  std::int64_t scheduled = 0;
  std::int64_t arrived = 0;
  std::int64_t in_consultation = 0;
  std::int64_t done = 0;
  std::int64_t no_show = 0;
  std::int64_t cancelled = 0;
  std::int64_t walk_ins = 0;
  // A ratio and not a percentage, as is the cancellation rate: a quarter is sent as 0.25, not 25.
  double no_show_rate = 0;
  double cancellation_rate = 0;
  std::vector<VolumePoint> volume = {};
  NV_JSON_FIELDS(AppointmentAnalytics, NV_FIELD("from", from), NV_FIELD("to", to),
                 NV_FIELD("total", total), NV_FIELD("scheduled", scheduled),
                 NV_FIELD("arrived", arrived), NV_FIELD("inConsultation", in_consultation),
                 NV_FIELD("done", done), NV_FIELD("noShow", no_show),
                 NV_FIELD("cancelled", cancelled), NV_FIELD("walkIns", walk_ins),
                 NV_FIELD("noShowRate", no_show_rate),
                 NV_FIELD("cancellationRate", cancellation_rate), NV_FIELD("volume", volume))
};

// Serves both the age and the sex breakdown; only the list that holds it tells which kind of label
// it has.
struct BreakdownItem {
  std::string label = {};
  std::int64_t count = 0;
  NV_JSON_FIELDS(BreakdownItem, NV_FIELD("label", label), NV_FIELD("count", count))
};

struct PatientStatistics {
  std::string from = {};
  std::string to = {};
  std::int64_t total = 0;
  std::int64_t active = 0;
  std::int64_t new_in_period = 0;
  std::vector<BreakdownItem> by_age = {};
  std::vector<BreakdownItem> by_sex = {};
  NV_JSON_FIELDS(PatientStatistics, NV_FIELD("from", from), NV_FIELD("to", to),
                 NV_FIELD("total", total), NV_FIELD("active", active),
                 NV_FIELD("newInPeriod", new_in_period), NV_FIELD("byAge", by_age),
                 NV_FIELD("bySex", by_sex))
};

}  // namespace norvessa::routes::reports
