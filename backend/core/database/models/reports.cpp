/*
 * Runs the read-only report queries and describes the same statements for the registry. Each
 * method passes its parameters with one constant SQL text to QueryOne or QueryMany, which are
 * given the row type to read; the figures themselves are computed in the SQL.
 * AppendReportStatements() repeats each pairing of text, row, parameters and kind, so a change to
 * a method's types must be made there too.
 */
#include "core/database/models/reports.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

// An aggregate without GROUP BY yields one row even for an empty range, with both totals and the
// count at 0.
Result<GetBillingTotalsForRangeRow> Queries::GetBillingTotalsForRange(
    const ReportInstantRangeParams& params) {
  return QueryOne<GetBillingTotalsForRangeRow>(*db_, kGetBillingTotalsForRange, params);
}

// A bucket without payments has no row. A payment created at 15:00 on the 1st is 7.5 days old at
// noon on the 8th, since its age starts at midnight, and so falls in "8-30".
Result<std::vector<GetOutstandingAgingRow>> Queries::GetOutstandingAging(
    const GetOutstandingAgingParams& params) {
  return QueryMany<GetOutstandingAgingRow>(*db_, kGetOutstandingAging, params);
}

Result<std::vector<GetPaymentMethodBreakdownRow>> Queries::GetPaymentMethodBreakdown(
    const ReportDayRangeParams& params) {
  return QueryMany<GetPaymentMethodBreakdownRow>(*db_, kGetPaymentMethodBreakdown, params);
}

// The SQL flips the sign: steps of -30 and -20 give a total of 50 and a count of 2.
Result<GetRefundTotalsForRangeRow> Queries::GetRefundTotalsForRange(
    const ReportDayRangeParams& params) {
  return QueryOne<GetRefundTotalsForRangeRow>(*db_, kGetRefundTotalsForRange, params);
}

// The days and the instants must describe the same range. One hour ahead of UTC, 5 March alone
// runs from 23:00 UTC on the 4th to 23:00 on the 5th.
Result<std::vector<GetRevenueActivityByDayRow>> Queries::GetRevenueActivityByDay(
    const ReportRangeParams& params) {
  return QueryMany<GetRevenueActivityByDayRow>(*db_, kGetRevenueActivityByDay, params);
}

Result<std::vector<GetRevenueByDayRow>> Queries::GetRevenueByDay(
    const ReportDayRangeParams& params) {
  return QueryMany<GetRevenueByDayRow>(*db_, kGetRevenueByDay, params);
}

// Services of 60 and 40 with 50 collected give 30 and 20. Rounding each share can lose a centime:
// 10 spread over three equal services gives 3.33 each.
Result<std::vector<GetRevenueByCategoryRow>> Queries::GetRevenueByCategory(
    const ReportDayRangeParams& params) {
  return QueryMany<GetRevenueByCategoryRow>(*db_, kGetRevenueByCategory, params);
}

Result<std::vector<GetRevenueByPractitionerRow>> Queries::GetRevenueByPractitioner(
    const ReportRangeParams& params) {
  return QueryMany<GetRevenueByPractitionerRow>(*db_, kGetRevenueByPractitioner, params);
}

Result<std::vector<GetRevenueByServiceRow>> Queries::GetRevenueByService(
    const ReportRangeParams& params) {
  return QueryMany<GetRevenueByServiceRow>(*db_, kGetRevenueByService, params);
}

// Returns at most 100 steps and keeps those of cancelled and refunded payments, so its amounts
// need not add up to the revenue totals.
Result<std::vector<ListRevenueTransactionsRow>> Queries::ListRevenueTransactions(
    const ReportDayRangeParams& params) {
  return QueryMany<ListRevenueTransactionsRow>(*db_, kListRevenueTransactions, params);
}

Result<std::vector<GetAppointmentVolumeByDayRow>> Queries::GetAppointmentVolumeByDay(
    const ReportInstantRangeParams& params) {
  return QueryMany<GetAppointmentVolumeByDayRow>(*db_, kGetAppointmentVolumeByDay, params);
}

// The range limits only NewInPeriod; Total and Active cover all live patients.
Result<GetPatientStatsForRangeRow> Queries::GetPatientStatsForRange(
    const ReportInstantRangeParams& params) {
  return QueryOne<GetPatientStatsForRangeRow>(*db_, kGetPatientStatsForRange, params);
}

// With today at 2024-03-05, a birth date of 2000-06-10 gives 24 - 1 = 23 years, hence "18-34".
Result<std::vector<GetPatientAgeBreakdownRow>> Queries::GetPatientAgeBreakdown(
    std::string_view today) {
  return QueryMany<GetPatientAgeBreakdownRow>(*db_, kGetPatientAgeBreakdown, today);
}

Result<std::vector<GetPatientSexBreakdownRow>> Queries::GetPatientSexBreakdown() {
  return QueryMany<GetPatientSexBreakdownRow>(*db_, kGetPatientSexBreakdown);
}

// The kind must agree with the method above and with the header in the text: kOne for QueryOne and
// ":one", kMany for QueryMany and ":many".
void AppendReportStatements(std::vector<StatementInfo>& out) {
  using K = StatementKind;
  out.push_back(Describe<GetBillingTotalsForRangeRow, ReportInstantRangeParams>(
      kGetBillingTotalsForRange, K::kOne));
  out.push_back(
      Describe<GetOutstandingAgingRow, GetOutstandingAgingParams>(kGetOutstandingAging, K::kMany));
  out.push_back(Describe<GetPaymentMethodBreakdownRow, ReportDayRangeParams>(
      kGetPaymentMethodBreakdown, K::kMany));
  out.push_back(Describe<GetRefundTotalsForRangeRow, ReportDayRangeParams>(kGetRefundTotalsForRange,
                                                                           K::kOne));
  out.push_back(
      Describe<GetRevenueActivityByDayRow, ReportRangeParams>(kGetRevenueActivityByDay, K::kMany));
  out.push_back(Describe<GetRevenueByDayRow, ReportDayRangeParams>(kGetRevenueByDay, K::kMany));
  out.push_back(
      Describe<GetRevenueByCategoryRow, ReportDayRangeParams>(kGetRevenueByCategory, K::kMany));
  out.push_back(Describe<GetRevenueByPractitionerRow, ReportRangeParams>(kGetRevenueByPractitioner,
                                                                         K::kMany));
  out.push_back(
      Describe<GetRevenueByServiceRow, ReportRangeParams>(kGetRevenueByService, K::kMany));
  out.push_back(Describe<ListRevenueTransactionsRow, ReportDayRangeParams>(kListRevenueTransactions,
                                                                           K::kMany));
  out.push_back(Describe<GetAppointmentVolumeByDayRow, ReportInstantRangeParams>(
      kGetAppointmentVolumeByDay, K::kMany));
  out.push_back(Describe<GetPatientStatsForRangeRow, ReportInstantRangeParams>(
      kGetPatientStatsForRange, K::kOne));
  // The method takes a string_view, but only the count matters here: a type that is not a record
  // counts as one parameter, however often ?1 appears.
  out.push_back(
      Describe<GetPatientAgeBreakdownRow, std::string>(kGetPatientAgeBreakdown, K::kMany));
  out.push_back(Describe<GetPatientSexBreakdownRow, None>(kGetPatientSexBreakdown, K::kMany));
}

}  // namespace norvessa::models
