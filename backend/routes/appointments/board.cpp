// The day board, the day's counts, the queue and the slot check: reads over the visit list.

#include <algorithm>
#include <utility>

#include "core/helpers/practitioner.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"
#include "routes/appointments/services.h"

namespace norvessa::routes::appointments {

namespace {

// Filled by position, so the order here must follow the fields of AppointmentStats; two counts
// swapped would still compile.
AppointmentStats ToStats(const models::GetAppointmentStatsRow& row) {
  return AppointmentStats{row.Total, row.Scheduled, row.Arrived,   row.InConsultation,
                          row.Done,  row.NoShow,    row.Cancelled, row.WalkIns};
}

// The time a waiting patient is called by: the booked time, else the arrival, else the
// creation. Canonical instants compare as text in time order.
const std::string& CallTime(const Appointment& a) {
  // An empty text counts as missing. Booked 09:00 and arrived 09:30 gives 09:00, ahead of a
  // walk-in who arrived at 09:10. The result refers into `a` and must not outlive it.
  if (a.scheduled_at && !a.scheduled_at->empty()) return *a.scheduled_at;
  if (a.arrived_at && !a.arrived_at->empty()) return *a.arrived_at;
  return a.created_at;
}

}  // namespace

// An empty day means today by the service's clock. A malformed day comes back as the error that
// callers report as "Invalid day".
Result<helpers::InstantRange> AppointmentService::dayBounds(std::string_view day) const {
  return helpers::DayRange(day.empty() ? helpers::TodayISODate(*clock_) : std::string(day));
}

Envelope<DayBoard> AppointmentService::GetDayBoard(std::string_view day) {
  auto bounds = dayBounds(day);
  if (!bounds) return helpers::Fail<DayBoard>("Invalid day", bounds.error());
  models::Queries q(db_);
  ListAppointmentsRequest request;
  request.from = bounds->start;
  request.to = bounds->end;
  auto rows = list(q, request);
  if (!rows) return helpers::Fail<DayBoard>("Failed to load the day", rows.error());
  DayBoard board;
  board.day = day.empty() ? helpers::TodayISODate(*clock_) : std::string(day);
  // Having a booked time is what separates the two lists. Each keeps the order of the rows, which
  // are moved out and not used again.
  for (auto& a : *rows) {
    (a.scheduled_at ? board.scheduled : board.walk_ins).push_back(std::move(a));
  }
  // The counts come from their own query over the same bounds, not from the rows above.
  auto stats = q.GetAppointmentStats({bounds->start, bounds->end});
  if (!stats) return helpers::Fail<DayBoard>("Failed to load the day's counts", stats.error());
  board.stats = ToStats(*stats);
  return helpers::Success(std::move(board), "Day retrieved successfully");
}

Envelope<AppointmentStats> AppointmentService::GetAppointmentStats(std::string_view day) {
  auto bounds = dayBounds(day);
  if (!bounds) return helpers::Fail<AppointmentStats>("Invalid day", bounds.error());
  models::Queries q(db_);
  auto stats = q.GetAppointmentStats({bounds->start, bounds->end});
  if (!stats) {
    return helpers::Fail<AppointmentStats>("Failed to retrieve appointment stats", stats.error());
  }
  return helpers::Success(ToStats(*stats), "Appointment stats retrieved successfully");
}

// Only looks up who is next today; no status is changed, so asking again gives the same patient
// until the data changes.
Envelope<CallNextPatientResponse> AppointmentService::CallNextPatient(
    std::string_view practitioner_uuid) {
  auto bounds = dayBounds("");
  if (!bounds) return helpers::Fail<CallNextPatientResponse>("Invalid day", bounds.error());
  models::Queries q(db_);
  ListAppointmentsRequest request;
  request.from = bounds->start;
  request.to = bounds->end;
  request.practitioner_uuid = std::string(practitioner_uuid);
  auto rows = list(q, request);
  if (!rows) {
    return helpers::Fail<CallNextPatientResponse>("Failed to load today's queue", rows.error());
  }
  const Appointment* next = nullptr;
  for (const auto& a : *rows) {
    // Visits still to arrive, under way or settled are not waiting.
    if (a.status != kStatusArrived) continue;
    // Strictly earlier only: on equal times the one met first in queue order stays.
    if (!next || CallTime(a) < CallTime(*next)) next = &a;
  }
  CallNextPatientResponse answer;
  if (!next) return helpers::Success(std::move(answer), "No patients waiting");
  answer.called = true;
  // A copy, because `next` points into `rows`, which ends with this call.
  answer.appointment = *next;
  return helpers::Success(std::move(answer), "Next patient found");
}

Envelope<SlotCheck> AppointmentService::CheckSlot(const SlotCheckRequest& request) {
  std::int64_t window = request.window_minutes;
  // Out-of-range requests are adjusted, not refused: a window of 0 becomes 15 and 500 becomes 240;
  // a preview of -2 becomes 5 and 50 becomes 20.
  if (window < 1) window = 15;
  window = std::min<std::int64_t>(window, 240);
  std::int64_t preview = request.preview_limit;
  if (preview < 1) preview = 5;
  preview = std::min<std::int64_t>(preview, 20);

  std::string sent = request.scheduled_at;
  // Trims both ends. For all-blank text the first erase empties the string, and the second, where
  // npos + 1 wraps to 0, leaves it empty.
  sent.erase(0, sent.find_first_not_of(" \t\r\n"));
  sent.erase(sent.find_last_not_of(" \t\r\n") + 1);
  auto at = helpers::NormalizeISOTimestamp(sent);
  if (!at) return helpers::Fail<SlotCheck>("Invalid scheduled time", at.error());
  // The window reaches equally far both ways: 30 minutes around 10:00 runs from 09:30 to 10:30.
  auto start = helpers::ShiftISOMinutes(*at, -window);
  if (!start) return helpers::Fail<SlotCheck>("Invalid scheduled time", start.error());
  auto end = helpers::ShiftISOMinutes(*at, window);
  if (!end) return helpers::Fail<SlotCheck>("Invalid scheduled time", end.error());

  models::Queries q(db_);
  std::string practitioner = request.practitioner_uuid;
  if (practitioner.empty()) {
    // None or several active: every practitioner's visits count.
    practitioner = helpers::ResolveActivePractitionerUUID(q, std::nullopt).value_or("");
  }
  // Counts over the whole window, whatever the preview limit: 25 visits with a limit of 5 give a
  // count of 25 and five rows. The excluded visit lets a booking be moved without clashing with
  // itself.
  auto count = q.CountAppointmentsInWindow({request.exclude_uuid, practitioner, *start, *end});
  if (!count) return helpers::Fail<SlotCheck>("Failed to check the slot", count.error());

  ListAppointmentsRequest list_request;
  list_request.practitioner_uuid = practitioner;
  list_request.exclude_uuid = request.exclude_uuid;
  list_request.scheduled_only = true;
  list_request.active_only = true;
  list_request.from = *start;
  list_request.to = *end;
  list_request.limit = preview;
  auto rows = list(q, list_request);
  if (!rows) return helpers::Fail<SlotCheck>("Failed to check the slot", rows.error());
  // Start and end are moved only here, after the count and the list have used them.
  SlotCheck check{*count, std::move(*start), std::move(*end), std::move(*rows)};
  return helpers::Success(std::move(check), "Slot checked successfully");
}

}  // namespace norvessa::routes::appointments
