/*
 * Builds the three reports of the clinic from database statements and answers with either a filled
 * report or a failure with its message. A request first gets its missing days filled in, and its
 * local days are turned into instants before a query runs. The revenue report splits its
 * statements over parallel read transactions, waits for them, then derives the change and the
 * activity buckets from what they gathered. The appointment and patient reports read one statement
 * after the other in a single transaction.
 */
#include "routes/reports/services.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/money.h"
#include "core/database/models/queries.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"

namespace norvessa::routes::reports {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Longest ranges, in days with both ends counted, that are still shown by day and by week: 45 days
// are daily, 46 weekly, 181 monthly.
constexpr std::int64_t kDailyMaxDays = 45;
constexpr std::int64_t kWeeklyMaxDays = 180;

template <class T>
APIResponse<T> Failed(std::string message, const Error& error) {
  return helpers::Fail<T>(std::move(message), error);
}

// Reads a strict YYYY-MM-DD and gives nothing for another shape or a day that does not exist:
// "2026-3-5" fails on its length, "2026-02-30" on the calendar check. Callers decide whether that
// is an error.
std::optional<sys_days> CalendarDay(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (std::size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (s[i] - '0');
    }
  }
  const year_month_day ymd{std::chrono::year{parts[0]},
                           std::chrono::month{static_cast<unsigned>(parts[1])},
                           std::chrono::day{static_cast<unsigned>(parts[2])}};
  // Must come before the conversion, which would otherwise carry 30 February over into March.
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd};
}

// A share between counts, such as 1 of 4 = 0.25. A whole of zero gives 0 instead of a division by
// zero.
double Ratio(std::int64_t part, std::int64_t whole) {
  return whole >= 1 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// One statement of a report, the lane it runs in and the message of its failure.
struct ReportStep {
  // Counted from 0; the highest number used sets how many lanes run.
  std::size_t lane = 0;
  const char* failure = "";
  // Fills the report through captured references, so whatever it captures must outlive the run,
  // and steps in different lanes must not touch the same field.
  std::function<Status(models::Queries&)> run;
};

struct StepFailure {
  std::string message;
  Error error;
};

// The steps of each lane one after the other on that lane's own read transaction, the lanes
// at the same time on connections of their own: a report then takes about its slowest lane
// rather than the sum of its statements. The lanes begin together, so they read the same
// state unless a write commits between their first reads (states a few moments apart, as a
// report read without a transaction would mix). A lane that cannot begin fails with
// `begin_failure`; the first failure in step order is the answer.
std::optional<StepFailure> RunInLanes(database::Pool& pool, const std::vector<ReportStep>& steps,
                                      const char* begin_failure) {
  std::size_t lanes = 0;
  for (const auto& step : steps) lanes = std::max(lanes, step.lane + 1);
  // One slot for each step. A slot is written by the one lane that owns the step, so the threads
  // need no lock and the step order is kept for the answer.
  std::vector<std::optional<StepFailure>> failures(steps.size());
  auto run_lane = [&](std::size_t lane) {
    auto tx = pool.Begin();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].lane != lane) continue;
      // Without a transaction, every step of the lane is marked as failed, so the failure takes
      // its place in step order like another.
      if (!tx) {
        failures[i] = StepFailure{begin_failure, tx.error()};
        continue;
      }
      models::Queries q(*tx);
      // A failing step does not stop its lane; the later ones still run, and the choice of the
      // failure to report is made at the end.
      if (auto st = steps[i].run(q); !st) failures[i] = StepFailure{steps[i].failure, st.error()};
    }
  };
  std::vector<std::future<void>> others;
  for (std::size_t lane = 1; lane < lanes; ++lane) {
    // The async policy forces a thread of its own; the default policy could put the lane off until
    // get() and run it after the others. Lane 0 uses the calling thread.
    others.push_back(std::async(std::launch::async, run_lane, lane));
  }
  run_lane(0);
  // The wait comes before the slots are read, as the lanes write to them and to the caller's
  // report by reference.
  for (auto& other : others) other.get();
  for (auto& failure : failures) {
    if (failure) return std::move(failure);
  }
  return std::nullopt;
}

}  // namespace

// Fills in the days the caller left out: the end becomes `today`, the start the first day of the
// end's month. An end of 2026-02-10 alone gives 2026-02-01. Days that were given pass through
// unchecked.
ReportRangeRequest defaultRange(const ReportRangeRequest& request, std::string_view today) {
  ReportRangeRequest out;
  out.to = request.to.empty() ? std::string(today) : request.to;
  if (!request.from.empty()) {
    out.from = request.from;
  } else if (auto to = CalendarDay(out.to)) {
    const year_month_day ymd{*to};
    out.from = dayText(sys_days{ymd.year() / ymd.month() / 1});
  } else {
    // An unreadable end is copied to the start, so the later check refuses the text the caller
    // sent.
    out.from = out.to;
  }
  return out;
}

// Gives the day, or an error. The second reader is called for its error text; the last line
// answers if that reader accepts what CalendarDay refused.
Result<sys_days> readDay(std::string_view day) {
  if (auto d = CalendarDay(day)) return *d;
  // The reader of local days has the texts every caller of a day sees.
  NV_RETURN_IF_ERROR(helpers::DayRange(day));
  return Failf("invalid date {}: expected YYYY-MM-DD", day);
}

// Padded with zeros to the form CalendarDay reads, so the two can be used back and forth.
std::string dayText(sys_days day) {
  const year_month_day d{day};
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

// The period of equal length that ends the day before `from`. For 1 to 31 March the span is 30
// days, the end 28 February and the start 29 January. A reversed range counts as a single day.
Period previousPeriod(sys_days from, sys_days to) {
  const days span = to > from ? to - from : days{0};
  const sys_days end = from - days{1};
  return {end - span, end};
}

const char* activityInterval(std::int64_t day_count) {
  if (day_count <= kDailyMaxDays) return kDailyInterval;
  if (day_count <= kWeeklyMaxDays) return kWeeklyInterval;
  return kMonthlyInterval;
}

// Sums daily points into weeks named by their Monday or months named by their first day. Daily
// points are returned as they came, and an interval other than daily or weekly is treated as
// monthly. Buckets come out in the order they are first met, so the points should arrive sorted by
// day.
std::vector<RevenueActivityPoint> aggregateRevenueActivity(std::vector<RevenueActivityPoint> points,
                                                           std::string_view interval) {
  if (interval == kDailyInterval) return points;
  const bool weekly = interval == kWeeklyInterval;
  struct Sum {
    std::int64_t billed = 0;
    std::int64_t collected = 0;
  };
  std::vector<std::string> order;
  std::map<std::string, Sum> sums;
  for (const auto& point : points) {
    auto day = CalendarDay(point.day);
    // A point whose day cannot be read is left out of the sums.
    if (!day) continue;
    sys_days bucket;
    if (weekly) {
      const unsigned iso = std::chrono::weekday{*day}.iso_encoding();  // Monday 1 .. Sunday 7
      // Wednesday 5 November 2025 is ISO day 3, so it goes back two days to Monday the 3rd; a
      // Monday stays where it is.
      bucket = *day - days{iso - 1};
    } else {
      const year_month_day ymd{*day};
      bucket = sys_days{ymd.year() / ymd.month() / 1};
    }
    const std::string key = dayText(bucket);
    auto [it, added] = sums.try_emplace(key);
    if (added) order.push_back(key);
    // Added in whole centimes, as the statements add.
    it->second.billed = AddCentimes(it->second.billed, ToCentimes(point.billed));
    it->second.collected = AddCentimes(it->second.collected, ToCentimes(point.collected));
  }
  std::vector<RevenueActivityPoint> out;
  out.reserve(order.size());
  for (const auto& key : order) {
    const Sum& s = sums[key];
    out.push_back({key, FromCentimes(s.billed), FromCentimes(s.collected)});
  }
  return out;
}

// Checks the range, runs the statements in two lanes, then works out the figures that depend on
// several of them. A reversed range is refused here, unlike in the other two reports.
APIResponse<RevenueReport> ReportService::GetRevenueReport(const ReportRangeRequest& request) {
  using Out = RevenueReport;
  const ReportRangeRequest range = defaultRange(request, helpers::TodayISODate(*clock_));
  auto from = readDay(range.from);
  if (!from) return Failed<Out>("Invalid start date", from.error());
  auto to = readDay(range.to);
  if (!to) return Failed<Out>("Invalid date range", to.error());
  if (*to < *from) {
    return Failed<Out>("Invalid date range", MakeError("end date is before start date"));
  }
  // Payments are created at instants: the range's local midnights bound their creation.
  auto bounds = helpers::RangeBounds(range.from, range.to);
  if (!bounds) return Failed<Out>("Invalid date range", bounds.error());
  // Both ends count: 1 to 17 March is 17 days.
  const std::int64_t day_count = (*to - *from).count() + 1;
  const Period previous = previousPeriod(*from, *to);

  const models::ReportDayRangeParams days_params{range.from, range.to};
  // Carries the range twice: as day texts for the payment steps, which have a date, and as
  // instants for the bills, which have a creation time.
  const models::ReportRangeParams range_params{range.from, range.to, bounds->start, bounds->end};
  const models::GetPaymentTotalsParams previous_params{dayText(previous.from),
                                                       dayText(previous.to)};
  // Ages run up to the present moment, not up to the end of the range.
  const models::GetOutstandingAgingParams aging_params{bounds->start, bounds->end,
                                                       helpers::FormatISOTimestamp(clock_->Now())};

  Out out;
  out.from = range.from;
  out.to = range.to;
  // Raw daily points, grouped once the lanes are done. This and the report are shared by both
  // lanes without a lock, which holds because each step writes fields no other step writes.
  std::vector<RevenueActivityPoint> daily;
  double previous_total = 0;
  // Each statement fills its own fields; the lanes balance the statements' costs over a
  // year of a busy clinic (by service, then by category and the activity, are the heaviest;
  // the methods and the ageing ride with by category since it reads from covering indexes).
  const std::vector<ReportStep> steps = {
      {0, "Failed to load revenue totals",
       [&](models::Queries& q) -> Status {
         NV_ASSIGN_OR_RETURN(auto totals, q.GetPaymentTotals({range.from, range.to}));
         out.total = totals.Total;
         out.payment_count = totals.PaymentCount;
         out.cash_total = totals.CashTotal;
         out.card_total = totals.CardTotal;
         out.cheque_total = totals.ChequeTotal;
         out.virement_total = totals.VirementTotal;
         out.tiers_payant_total = totals.TiersPayantTotal;
         return Ok();
       }},
      {0, "Failed to load billed totals",
       [&](models::Queries& q) -> Status {
         NV_ASSIGN_OR_RETURN(auto billing,
                             q.GetBillingTotalsForRange({bounds->start, bounds->end}));
         out.billed_total = billing.BilledTotal;
         out.outstanding_total = billing.OutstandingTotal;
         out.invoice_count = billing.InvoiceCount;
         return Ok();
       }},
      {0, "Failed to load refund totals",
       [&](models::Queries& q) -> Status {
         NV_ASSIGN_OR_RETURN(auto refunds, q.GetRefundTotalsForRange(days_params));
         out.refunded_total = refunds.RefundedTotal;
         out.refund_count = refunds.RefundCount;
         return Ok();
       }},
      {0, "Failed to load previous revenue totals",
       [&](models::Queries& q) -> Status {
         // The same statement as the first step, on the earlier days; only its total is kept.
         NV_ASSIGN_OR_RETURN(auto before, q.GetPaymentTotals(previous_params));
         previous_total = before.Total;
         return Ok();
       }},
      {0, "Failed to load the revenue breakdown",
       [&](models::Queries& q) -> Status {
         NV_ASSIGN_OR_RETURN(auto rows, q.GetRevenueByCategory(days_params));
         for (const auto& row : rows) out.by_category.push_back({row.Category, row.Total});
         return Ok();
       }},
      {0, "Failed to load the revenue trend",
       [&](models::Queries& q) -> Status {
         NV_ASSIGN_OR_RETURN(auto rows, q.GetRevenueByDay(days_params));
         for (const auto& row : rows) out.trend.push_back({row.Day, row.Total});
         return Ok();
       }},
      {1, "Failed to load revenue activity",
       [&](models::Queries& q) -> Status {
         NV_ASSIGN_OR_RETURN(auto rows, q.GetRevenueActivityByDay(range_params));
         daily.reserve(rows.size());
         for (const auto& row : rows) daily.push_back({row.Day, row.Billed, row.Collected});
         return Ok();
       }},
      {1, "Failed to load practitioner revenue",
       [&](models::Queries& q) -> Status {
         NV_ASSIGN_OR_RETURN(auto rows, q.GetRevenueByPractitioner(range_params));
         for (const auto& row : rows) {
           out.by_practitioner.push_back({row.PractitionerUuid, row.PractitionerName, row.Billed,
                                          row.Collected, row.Outstanding, row.InvoiceCount});
         }
         return Ok();
       }},
      {1, "Failed to load service revenue",
       [&](models::Queries& q) -> Status {
         NV_ASSIGN_OR_RETURN(auto rows, q.GetRevenueByService(range_params));
         for (const auto& row : rows) {
           out.by_service.push_back({row.Label, row.Billed, row.Collected, row.Quantity});
         }
         return Ok();
       }},
      {0, "Failed to load payment methods",
       [&](models::Queries& q) -> Status {
         NV_ASSIGN_OR_RETURN(auto rows, q.GetPaymentMethodBreakdown(days_params));
         for (const auto& row : rows) {
           out.payment_methods.push_back({row.PaymentMethod, row.Amount, row.TransactionCount});
         }
         return Ok();
       }},
      {0, "Failed to load outstanding aging",
       [&](models::Queries& q) -> Status {
         NV_ASSIGN_OR_RETURN(auto rows, q.GetOutstandingAging(aging_params));
         for (const auto& row : rows) {
           out.outstanding_ages.push_back({row.Bucket, row.Amount, row.InvoiceCount});
         }
         return Ok();
       }},
      {1, "Failed to load financial records",
       [&](models::Queries& q) -> Status {
         NV_ASSIGN_OR_RETURN(auto rows, q.ListRevenueTransactions(days_params));
         for (const auto& row : rows) {
           // Either sign of a refund is enough: a link to the step it reverses, or an amount below
           // zero.
           out.transactions.push_back(
               {row.Uuid, row.PaymentDate, row.PaymentNumber, row.PatientName.value_or(""),
                row.PractitionerUuid, row.PractitionerName, row.Amount, row.PaymentMethod,
                row.PaymentStatus, row.ReversesTransactionUuid.has_value() || row.Amount < 0});
         }
         return Ok();
       }},
  };
  // Past this call no lane is running, so the report can be read and completed freely.
  if (auto failed = RunInLanes(*db_, steps, "Failed to load revenue totals")) {
    return Failed<Out>(failed->message, failed->error);
  }

  out.previous_collected = previous_total;
  const std::int64_t previous_centimes = ToCentimes(previous_total);
  // No change is given when the earlier period brought in nothing, or less than nothing after
  // refunds. Otherwise the difference is taken in centimes: 1000 after 800 is 20000 / 80000 =
  // 0.25.
  if (previous_centimes > 0) {
    out.collected_change =
        static_cast<double>(SubCentimes(ToCentimes(out.total), previous_centimes)) /
        static_cast<double>(previous_centimes);
  }
  out.activity_interval = activityInterval(day_count);
  out.activity = aggregateRevenueActivity(std::move(daily), out.activity_interval);
  return helpers::Success(std::move(out), "Revenue report retrieved successfully");
}

// Counts appointments by status and by day. The order of the two days is not checked, so a
// reversed range gives zeros rather than a refusal.
APIResponse<AppointmentAnalytics> ReportService::GetAppointmentAnalytics(
    const ReportRangeRequest& request) {
  using Out = AppointmentAnalytics;
  const ReportRangeRequest range = defaultRange(request, helpers::TodayISODate(*clock_));
  auto bounds = helpers::RangeBounds(range.from, range.to);
  if (!bounds) return Failed<Out>("Invalid date range", bounds.error());

  // Both statements read in this one transaction, which keeps the totals and the volume in step
  // with each other.
  auto tx = db_->Begin();
  if (!tx) return Failed<Out>("Failed to load appointment stats", tx.error());
  models::Queries q(*tx);
  Out out;
  out.from = range.from;
  out.to = range.to;

  auto stats = q.GetAppointmentStats({bounds->start, bounds->end});
  if (!stats) return Failed<Out>("Failed to load appointment stats", stats.error());
  out.total = stats->Total;
  out.scheduled = stats->Scheduled;
  out.arrived = stats->Arrived;
  out.in_consultation = stats->InConsultation;
  out.done = stats->Done;
  out.no_show = stats->NoShow;
  out.cancelled = stats->Cancelled;
  out.walk_ins = stats->WalkIns;

  auto volume = q.GetAppointmentVolumeByDay({bounds->start, bounds->end});
  if (!volume) return Failed<Out>("Failed to load the volume trend", volume.error());
  for (const auto& row : *volume) out.volume.push_back({row.Day, row.Count});

  // Worked out after the counts are in. Both are shares of the total, cancelled appointments
  // included.
  out.no_show_rate = Ratio(out.no_show, out.total);
  out.cancellation_rate = Ratio(out.cancelled, out.total);
  return helpers::Success(std::move(out), "Appointment analytics retrieved successfully");
}

APIResponse<PatientStatistics> ReportService::GetPatientStatistics(
    const ReportRangeRequest& request) {
  using Out = PatientStatistics;
  // Read once and used for the default range and the ages, so a midnight passing in between cannot
  // give them different days.
  const std::string today = helpers::TodayISODate(*clock_);
  const ReportRangeRequest range = defaultRange(request, today);
  auto bounds = helpers::RangeBounds(range.from, range.to);
  if (!bounds) return Failed<Out>("Invalid date range", bounds.error());

  auto tx = db_->Begin();
  if (!tx) return Failed<Out>("Failed to load patient stats", tx.error());
  models::Queries q(*tx);
  Out out;
  out.from = range.from;
  out.to = range.to;

  auto stats = q.GetPatientStatsForRange({bounds->start, bounds->end});
  if (!stats) return Failed<Out>("Failed to load patient stats", stats.error());
  // The total and the active count cover the whole clinic; `NewInPeriod` is the one that follows
  // the range.
  out.total = stats->Total;
  out.active = stats->Active;
  out.new_in_period = stats->NewInPeriod;

  // Ages are as of today, even when the range asked for ended long ago.
  auto ages = q.GetPatientAgeBreakdown(today);
  if (!ages) return Failed<Out>("Failed to load the age breakdown", ages.error());
  for (const auto& row : *ages) out.by_age.push_back({row.Bracket, row.Count});

  auto sexes = q.GetPatientSexBreakdown();
  if (!sexes) return Failed<Out>("Failed to load the sex breakdown", sexes.error());
  for (const auto& row : *sexes) out.by_sex.push_back({row.Sex, row.Count});
  return helpers::Success(std::move(out), "Patient statistics retrieved successfully");
}

}  // namespace norvessa::routes::reports
