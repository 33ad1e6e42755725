// The reads of the billing screens: the payment list, the rows and revisions of one payment,
// its print history and the revenue summary. Nothing here writes or announces.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "core/base/json_record.h"
#include "core/helpers/pagination.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"
#include "routes/payments/services.h"

namespace norvessa::routes::payments {

namespace {

// Used when the request's page size is below 1. It is a default and not a cap: a page size of 500
// stays 500.
constexpr std::int64_t kDefaultPerPage = 50;

// The day as a calendar date. The day parser decides what a day is, so its refusal is the
// one every caller sees.
Result<std::chrono::year_month_day> CalendarDay(std::string_view day) {
  // This has to come first: the digits below are read at fixed positions with no check of length
  // or character, so a short or differently written day would be misread or read past its end.
  NV_RETURN_IF_ERROR(helpers::DayRange(day));
  // Reads n digits from position at. In "2026-03-04", digits(5, 2) reads '0' and '3' and gives 3.
  const auto digits = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (day[i] - '0');
    return v;
  };
  return std::chrono::year_month_day{std::chrono::year{digits(0, 4)},
                                     std::chrono::month{static_cast<unsigned>(digits(5, 2))},
                                     std::chrono::day{static_cast<unsigned>(digits(8, 2))}};
}

// The zero padding matters beyond looks: GetRevenueSummary compares these texts, and they sort by
// date only while every part has a fixed width.
std::string DayText(std::chrono::year_month_day d) {
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

PaymentRevision toRevision(const models::PaymentRevision& row) {
  PaymentRevision r;
  r.uuid = row.Uuid;
  r.payment_uuid = row.PaymentUuid;
  r.reason = row.Reason;
  r.triggered_by_employee_uuid = row.TriggeredByEmployeeUuid;
  // A snapshot that does not parse leaves the field unset and the rest of the revision is still
  // returned, so one unreadable row does not fail the whole history.
  if (auto lines = jsonrec::ParseJson<std::vector<PaymentLineItem>>(row.LineItemsSnapshot)) {
    r.line_items_snapshot = std::move(*lines);
  }
  r.subtotal_amount = row.SubtotalAmount;
  r.surcharge_amount = row.SurchargeAmount;
  r.total_amount = row.TotalAmount;
  r.patient_share_amount = row.PatientShareAmount;
  r.insurer_share_amount = row.InsurerShareAmount;
  r.mutuelle_share_amount = row.MutuelleShareAmount;
  r.created_at = row.CreatedAt;
  return r;
}

}  // namespace

Result<std::string> startOfWeek(std::string_view day) {
  NV_ASSIGN_OR_RETURN(auto date, CalendarDay(day));
  // Counting in plain days lets the subtraction cross a month or a year: 2026-01-01 goes back to
  // 2025-12-29.
  const std::chrono::sys_days d{date};
  const unsigned weekday = std::chrono::weekday{d}.c_encoding();  // Sunday = 0
  // (weekday + 6) % 7 is the number of days since Monday: 0 for a Monday (1), 2 for a Wednesday
  // (3), 6 for a Sunday (0). So 2026-03-04, a Wednesday, gives 2026-03-02.
  return DayText(std::chrono::year_month_day{d - std::chrono::days{(weekday + 6) % 7}});
}

Result<std::string> startOfMonth(std::string_view day) {
  NV_ASSIGN_OR_RETURN(auto date, CalendarDay(day));
  return DayText(date.year() / date.month() / std::chrono::day{1});
}

Envelope<PaymentListResponse> PaymentService::ListPayments(const ListPaymentsRequest& request) {
  // The list's days are local days: a side is the instant its day starts (from) or ends (to).
  models::CountPaymentsParams filters;
  filters.PatientUuid = request.patient_uuid;
  filters.AppointmentUuid = request.appointment_uuid;
  filters.Status = request.status;
  models::SetPatientListSearch(filters, request.search);
  // An empty side stays unset and leaves the range open. With from and to on the same day the
  // range is that one local day: for 2026-03-04 in Algiers it starts at 23:00 UTC on the 3rd.
  if (!request.from.empty()) {
    auto range = helpers::DayRange(request.from);
    if (!range)
      return helpers::Fail<PaymentListResponse>("Failed to count payments", range.error());
    filters.From = std::move(range->start);
  }
  if (!request.to.empty()) {
    auto range = helpers::DayRange(request.to);
    if (!range)
      return helpers::Fail<PaymentListResponse>("Failed to count payments", range.error());
    filters.To = std::move(range->end);
  }

  models::Queries q(db_);
  // Counts every payment that matches the filters, whatever the page, as the page figures are
  // worked out from it.
  auto total = q.CountPayments(filters);
  if (!total) return helpers::Fail<PaymentListResponse>("Failed to count payments", total.error());

  // The corrected values serve both the query and the pagination sent back, so a request for page
  // 0 with page size 0 is answered as page 1 with 50 per page.
  const std::int64_t page = request.page < 1 ? 1 : request.page;
  const std::int64_t per_page = request.per_page < 1 ? kDefaultPerPage : request.per_page;
  // The filters are copied one by one from those the count used. A filter added to one query must
  // be added to the other, or the total stops matching the rows.
  auto rows = q.ListPayments({"", filters.PatientUuid, filters.AppointmentUuid, filters.Status,
                              filters.From, filters.To, filters.Search,
                              helpers::PageOffset(page, per_page), per_page, filters.SearchMatch,
                              filters.SearchPhones});
  if (!rows) return helpers::Fail<PaymentListResponse>("Failed to list payments", rows.error());

  PaymentListResponse out;
  out.payments.reserve(rows->size());
  for (const auto& row : *rows) {
    // A missing name or phone becomes an empty string. The last argument is empty because the list
    // does not carry the convention's name.
    out.payments.push_back(toPayment(row.payment, row.PatientName.value_or(""),
                                     row.PatientPhone.value_or(""),
                                     row.PractitionerName.value_or(""), ""));
  }
  out.pagination = helpers::NewPagination(page, per_page, *total);
  return helpers::Success(std::move(out), "Payments retrieved successfully");
}

Envelope<std::vector<PaymentTransaction>> PaymentService::ListPaymentTransactions(
    std::string_view payment_uuid) {
  models::Queries q(db_);
  auto rows = q.ListPaymentTransactions(payment_uuid);
  if (!rows) {
    return helpers::Fail<std::vector<PaymentTransaction>>("Failed to list the payment's steps",
                                                          rows.error());
  }
  // Collected in a first pass because a row's refund is recorded on another row, the one that
  // reverses it. If a row of -500 names an earlier row of 500, the 500 is shown as refunded and
  // the -500 is not.
  std::set<std::string> reversed;
  for (const auto& row : *rows) {
    if (row.ReversesTransactionUuid) reversed.insert(*row.ReversesTransactionUuid);
  }
  std::vector<PaymentTransaction> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(toTransaction(row, reversed.contains(row.Uuid)));
  return helpers::Success(std::move(out), "Payment steps retrieved successfully");
}

Envelope<std::vector<PaymentRevision>> PaymentService::ListPaymentRevisions(
    std::string_view payment_uuid) {
  models::Queries q(db_);
  auto rows = q.ListPaymentRevisions(payment_uuid);
  if (!rows) {
    return helpers::Fail<std::vector<PaymentRevision>>("Failed to list the payment's history",
                                                       rows.error());
  }
  std::vector<PaymentRevision> out;
  out.reserve(rows->size());
  // Keeps the order of the query, which the screen shows as it is.
  for (const auto& row : *rows) out.push_back(toRevision(row));
  return helpers::Success(std::move(out), "Payment history retrieved successfully");
}

Envelope<PrintHistoryResponse> PaymentService::GetPaymentPrintHistory(
    std::string_view payment_uuid) {
  models::Queries q(db_);
  auto rows = q.ListAuditLogsByEntity({"payment", std::string(payment_uuid)});
  if (!rows) {
    return helpers::Fail<PrintHistoryResponse>("Failed to load the print history", rows.error());
  }
  PrintHistoryResponse out;
  for (const auto& row : *rows) {
    // The query returns the payment's whole audit trail, views included; only the prints belong in
    // this answer.
    if (row.log.OperationType != "print") continue;
    out.entries.push_back({row.log.Uuid, row.EmployeeName, row.log.CreatedAt});
  }
  return helpers::Success(std::move(out), "Print history retrieved successfully");
}

Result<RevenueWindow> PaymentService::totalsFor(models::Queries& q, std::string_view from_day,
                                                std::string_view to_day) {
  // Both days are included, so passing the same day twice gives the totals of that day.
  NV_ASSIGN_OR_RETURN(auto row, q.GetPaymentTotals({std::string(from_day), std::string(to_day)}));
  // Filled by position, so the order here must follow the fields of RevenueWindow.
  return RevenueWindow{row.Total,       row.PaymentCount,  row.CashTotal,       row.CardTotal,
                       row.ChequeTotal, row.VirementTotal, row.TiersPayantTotal};
}

Envelope<RevenueSummary> PaymentService::GetRevenueSummary(std::string_view day_text) {
  const std::string day = day_text.empty() ? helpers::TodayISODate(*clock_) : std::string(day_text);
  models::Queries q(db_);
  RevenueSummary out;
  // The day is not parsed yet at this point. A malformed one is refused by startOfWeek below,
  // under the message about the reference date.
  auto today = totalsFor(q, day, day);
  if (!today) return helpers::Fail<RevenueSummary>("Failed to load today's revenue", today.error());
  out.today = *today;

  auto week = startOfWeek(day);
  if (!week) return helpers::Fail<RevenueSummary>("Invalid reference date", week.error());
  auto month = startOfMonth(day);
  if (!month) return helpers::Fail<RevenueSummary>("Invalid reference date", month.error());

  // A week that began last month counts from the first of this one.
  const std::string& week_from = std::max(*week, *month);
  // The later start was picked by comparing text, which works for padded YYYY-MM-DD. For
  // 2026-03-01 the week starts on 2026-02-23 and the month on 2026-03-01, so the month wins.
  // week_from refers to one of those two results, which must stay alive until here.
  auto week_totals = totalsFor(q, week_from, day);
  if (!week_totals) {
    return helpers::Fail<RevenueSummary>("Failed to load this week's revenue", week_totals.error());
  }
  out.week_to_date = *week_totals;
  auto month_totals = totalsFor(q, *month, day);
  if (!month_totals) {
    return helpers::Fail<RevenueSummary>("Failed to load this month's revenue",
                                         month_totals.error());
  }
  out.month_to_date = *month_totals;
  return helpers::Success(std::move(out), "Revenue summary retrieved successfully");
}

}  // namespace norvessa::routes::payments
