#pragma once

// The three management reports, computed on every request from the billing, appointment and
// patient tables; nothing is stored. The revenue report's statements run in two lanes at
// once, each lane one read transaction, both begun together: the totals and the trend share
// a lane and always agree, and the two lanes differ only when a payment commits in the
// instant between their first reads.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/pool.h"
#include "routes/reports/types.h"

namespace norvessa::routes::reports {

inline constexpr const char* kDailyInterval = "Daily";
inline constexpr const char* kWeeklyInterval = "Weekly";
inline constexpr const char* kMonthlyInterval = "Monthly";

class ReportService {
 public:
  // `clock` gives today (the default range) and now (the age of unpaid bills and of
  // patients).
  explicit ReportService(database::Pool& pool,
                         std::shared_ptr<const Clock> clock = SystemClock::Shared())
      : db_(&pool), clock_(std::move(clock)) {}

  APIResponse<RevenueReport> GetRevenueReport(const ReportRangeRequest& request);
  APIResponse<AppointmentAnalytics> GetAppointmentAnalytics(const ReportRangeRequest& request);
  APIResponse<PatientStatistics> GetPatientStatistics(const ReportRangeRequest& request);

 private:
  database::Pool* db_;
  std::shared_ptr<const Clock> clock_;
};

// `to` defaults to today; `from` to the first day of `to`'s month when `to` reads as a day,
// else to `to` itself (which the range checks then refuse).
ReportRangeRequest defaultRange(const ReportRangeRequest& request, std::string_view today);

// A calendar day YYYY-MM-DD; the error is the day reader's text.
Result<std::chrono::sys_days> readDay(std::string_view day);
std::string dayText(std::chrono::sys_days day);

// The period of as many days that ends the day before `from`.
struct Period {
  std::chrono::sys_days from;
  std::chrono::sys_days to;
};
Period previousPeriod(std::chrono::sys_days from, std::chrono::sys_days to);

// "Daily" up to 45 days, "Weekly" up to 180, "Monthly" beyond.
const char* activityInterval(std::int64_t day_count);

// The daily points filed under their bucket day (the Monday of the week, the first of the
// month) and added up per bucket, buckets in the order of their first point; a point whose
// day does not read is dropped. Daily points are returned as they are.
std::vector<RevenueActivityPoint> aggregateRevenueActivity(std::vector<RevenueActivityPoint> points,
                                                           std::string_view interval);

}  // namespace norvessa::routes::reports
