// The day board, the day's counts, the queue and the slot check over a real schema, with a
// fake clock and local days in several zones.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "core/base/testing/scoped_tz.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "routes/appointments/services.h"

namespace norvessa::routes::appointments {
namespace {

using database::testing::TestDatabase;

// The canonical instant of a local wall-clock time in the current TZ.
std::string BoardInstant(int year, int month, int day, int hour, int minute) {
  // Years count from 1900 and months from 0, so 30 March 2025 is tm_year 125 and tm_mon 2.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // -1 lets mktime work out from the zone whether summer time applies. It reads the current TZ, so
  // a test must set its zone before calling this.
  tm.tm_isdst = -1;
  return helpers::FormatISOTimestamp(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
}

// The same wall-clock conversion, left as a time point for setting the fake clock.
TimePoint BoardTime(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Comparing the encoded form checks all encoded counts at once, together with their JSON names.
Json ToJsonOf(const AppointmentStats& s) {
  Json out;
  jsonrec::Encode(out, s);
  return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own database, clock
// and service.
class DayBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    clock_ = std::make_shared<FakeClock>();
    // The service shares the fixture's clock, so a later clock_->Set moves the service's "today"
    // too.
    service_ = std::make_unique<AppointmentService>(db_->pool(), clock_);
    practitioner_ = Must(db_->InsertPractitioner("Dr Haddad"));
  }

  // Unwraps a result inside an expression. ASSERT_TRUE cannot be used in a function that returns a
  // value, so a failure is recorded and a default T lets the test go on.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  void Exec(const std::string& sql) {
    auto st = db_->Exec(sql);
    // On failure this leaves only Exec; the calling test carries on with the failure recorded.
    ASSERT_TRUE(st) << st.error().message << " in " << sql;
  }
  // A visit written directly: booked at `at` (a walk-in created at `created` when absent),
  // in `status`, arrived at `arrived` when given.
  std::string Row(std::optional<std::string> at, const std::string& status,
                  std::optional<std::string> arrived = {}, std::optional<std::string> created = {},
                  std::optional<std::string> practitioner = {}) {
    const std::string patient = Must(db_->InsertPatient("Karim", "Zeroual"));
    // Without a practitioner the visit belongs to the fixture's own one.
    const std::string uuid =
        Must(db_->InsertAppointment(patient, practitioner.value_or(practitioner_), at));
    // The insert takes no status, arrival or creation time, so they are written afterwards in SQL.
    // A missing arrival becomes NULL, while a missing creation time keeps the one the insert gave.
    Exec(
        fmt::format("UPDATE appointments SET status = '{}', arrived_at = {}, created_at = {} "
                    "WHERE uuid = '{}'",
                    status, arrived ? "'" + *arrived + "'" : "NULL",
                    created ? "'" + *created + "'" : "created_at", uuid));
    return uuid;
  }
  // Keeps the list's order, so comparing the result checks the sorting as well as the membership.
  static std::vector<std::string> Uuids(const std::vector<Appointment>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.uuid);
    return out;
  }

  std::unique_ptr<TestDatabase> db_;
  std::shared_ptr<FakeClock> clock_;
  std::unique_ptr<AppointmentService> service_;
  std::string practitioner_;
};

// Checks that a day means the local calendar day, also when a clock change makes it shorter or
// longer than 24 hours.
TEST_F(DayBoardTest, BoardAndQueueInEveryZone) {
  struct Case {
    const char* tz;
    int y, m, d;
  };
  // 30 March 2025 has 23 hours in Paris; 2 November 2025 has 25 in New York.
  const std::vector<Case> cases = {{"Africa/Algiers", 2025, 6, 10},
                                   {"Europe/Paris", 2025, 3, 30},
                                   {"America/New_York", 2025, 11, 2}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.tz);
    // Set before any time is built, since BoardInstant and BoardTime both convert through the
    // current zone.
    norvessa::testing::ScopedTz tz(tc.tz);
    auto at = [&](int hour, int minute, int day_offset = 0) {
      return BoardInstant(tc.y, tc.m, tc.d + day_offset, hour, minute);
    };
    // Noon local time, well away from both ends of the day, for the calls that ask for today.
    clock_->Set(BoardTime(tc.y, tc.m, tc.d, 12, 0));
    const std::string day = fmt::format("{:04}-{:02}-{:02}", tc.y, tc.m, tc.d);

    const std::string morning = Row(at(9, 0), "scheduled");
    // Near the end of the local day: in New York 23:30 on 2 November is 04:30 UTC on the 3rd, so
    // bounds taken from the UTC day would lose this visit.
    const std::string late = Row(at(23, 30), "arrived", at(23, 20));
    const std::string walk_in = Row(std::nullopt, "arrived", at(10, 5), at(10, 0));
    const std::string cancelled_walk_in = Row(std::nullopt, "cancelled", std::nullopt, at(23, 50));
    // The opposite case: in Paris 00:10 on 31 March is 22:10 UTC on the 30th, so UTC bounds would
    // wrongly take it in. The row after it does the same for a walk-in, which is placed by its
    // creation time.
    Row(at(0, 10, 1), "scheduled");                                // the next day
    Row(std::nullopt, "scheduled", std::nullopt, at(23, 55, -1));  // the day before

    // The named day and the empty one, meaning today, must give the same board.
    for (const std::string& asked : {day, std::string()}) {
      SCOPED_TRACE(asked.empty() ? "today" : asked);
      auto board = service_->GetDayBoard(asked);
      ASSERT_TRUE(board.success) << board.error;
      EXPECT_EQ(board.message, "Day retrieved successfully");
      EXPECT_EQ(board.data.day, day);
      EXPECT_EQ(Uuids(board.data.scheduled), (std::vector<std::string>{morning, late}));
      EXPECT_EQ(Uuids(board.data.walk_ins), (std::vector<std::string>{walk_in, cancelled_walk_in}));
      const AppointmentStats& s = board.data.stats;
      // The total includes the cancelled visit: 1 scheduled + 2 arrived + 1 cancelled = 4.
      // Walk-ins are counted across statuses, so those 2 are already within the 4.
      EXPECT_EQ(s.total, 4);
      EXPECT_EQ(s.scheduled, 1);
      EXPECT_EQ(s.arrived, 2);
      EXPECT_EQ(s.cancelled, 1);
      EXPECT_EQ(s.walk_ins, 2);
      EXPECT_EQ(s.done + s.no_show + s.in_consultation, 0);
      auto stats = service_->GetAppointmentStats(asked);
      ASSERT_TRUE(stats.success) << stats.error;
      EXPECT_EQ(stats.message, "Appointment stats retrieved successfully");
      EXPECT_EQ(ToJsonOf(stats.data), ToJsonOf(s));
    }
    // The walk-in came at 10:05, before the late visit was booked for: it is called first.
    auto next = service_->CallNextPatient("");
    ASSERT_TRUE(next.success) << next.error;
    // Stops here if there is no appointment, as the next line dereferences it.
    ASSERT_TRUE(next.data.appointment);
    EXPECT_EQ(next.data.appointment->uuid, walk_in);
    // The loop shares one database, so this zone's visits are marked deleted to keep them out of
    // the next zone's lists and counts.
    Exec("UPDATE appointments SET deleted_at = 'x' WHERE deleted_at IS NULL");
  }
}

TEST_F(DayBoardTest, EmptyAndInvalidDays) {
  clock_->Set(BoardTime(2025, 6, 10, 12, 0));
  // Asks for the day after the clock's, so the label in the answer must come from the argument and
  // not from today.
  auto empty = service_->GetDayBoard("2025-06-11");
  ASSERT_TRUE(empty.success) << empty.error;
  Json body;
  jsonrec::Encode(body, empty.data);
  // Pins the JSON shape for the page: lists without visits are empty arrays, not null, and the
  // stats are present with zeros.
  EXPECT_EQ(body, (Json{{"day", "2025-06-11"},
                        {"scheduled", Json::array()},
                        {"walkIns", Json::array()},
                        {"stats", ToJsonOf(AppointmentStats{})}}));
  EXPECT_EQ(ToJsonOf(AppointmentStats{}), (Json{{"total", 0},
                                                {"scheduled", 0},
                                                {"arrived", 0},
                                                {"inConsultation", 0},
                                                {"done", 0},
                                                {"noShow", 0},
                                                {"cancelled", 0},
                                                {"walkIns", 0}}));
  // Month 13 has the right shape but does not exist. Both methods give the same short message; the
  // detail goes in `error`.
  for (auto answer : {service_->GetDayBoard("2025-13-01").message,
                      service_->GetAppointmentStats("2025-13-01").message}) {
    EXPECT_EQ(answer, "Invalid day");
  }
  EXPECT_EQ(service_->GetDayBoard("2025-13-01").error,
            "invalid date \"2025-13-01\": expected YYYY-MM-DD");
}

// Checks whom CallNextPatient picks: booked time first, else arrival, and list order on a tie.
TEST_F(DayBoardTest, CallNextOrder) {
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  clock_->Set(BoardTime(2025, 6, 10, 12, 0));
  auto at = [](int hour, int minute) { return BoardInstant(2025, 6, 10, hour, minute); };
  struct Visit {
    // 930 means 09:30: `hm` splits it into 930 / 100 = 9 and 930 % 100 = 30. No value means a
    // walk-in.
    std::optional<int> booked;  // hour*100+minute
    int arrived;
  };
  struct Case {
    const char* name;
    std::vector<Visit> visits;
    int called;  // index into visits
  };
  auto hm = [&](int t) { return at(t / 100, t % 100); };
  // The first two cases pull apart booking and arrival. Ordering by arrival alone would call the
  // walk-in of 09:10 before the 09:30 arrival, and in the second case the 09:00 arrival before the
  // walk-in.
  const std::vector<Case> cases = {
      {"booked 09:00 who came at 09:30 before a walk-in of 09:10", {{900, 930}, {{}, 910}}, 0},
      {"a walk-in of 09:10 before a visit booked 10:00 who came at 09:00",
       {{1000, 900}, {{}, 910}},
       1},
      {"equal times: the one listed first", {{{}, 920}, {{}, 920}, {{}, 920}}, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<std::string> uuids;
    for (const auto& v : tc.visits) {
      // All are created at 08:00, before any arrival. Were creation used in place of arrival, the
      // walk-in would win the first case and the test would fail.
      uuids.push_back(Row(v.booked ? std::optional(hm(*v.booked)) : std::nullopt, "arrived",
                          hm(v.arrived), hm(800)));
    }
    Row(at(8, 0), "scheduled");  // booked earliest, not yet arrived
    // Asked twice: the second answer must match the first, since finding the next patient leaves
    // the visit as it was.
    for (int twice = 0; twice < 2; ++twice) {
      auto next = service_->CallNextPatient("");
      ASSERT_TRUE(next.success) << next.error;
      EXPECT_EQ(next.message, "Next patient found");
      EXPECT_TRUE(next.data.called);
      ASSERT_TRUE(next.data.appointment);
      EXPECT_EQ(next.data.appointment->uuid, uuids[tc.called]);
      EXPECT_EQ(next.data.appointment->status, "arrived") << "calling changes nothing";
    }
    Exec("UPDATE appointments SET deleted_at = 'x' WHERE deleted_at IS NULL");
  }
  // The earlier visits are deleted by now, so the only one waiting belongs to the second
  // practitioner: the first one's queue is empty, which is still a success.
  const std::string other = Must(db_->InsertPractitioner("Dr Saadi"));
  Row(at(9, 0), "arrived", at(9, 0), std::nullopt, other);
  auto nobody = service_->CallNextPatient(practitioner_);
  ASSERT_TRUE(nobody.success) << nobody.error;
  EXPECT_EQ(nobody.message, "No patients waiting");
  EXPECT_FALSE(nobody.data.called);
  EXPECT_FALSE(nobody.data.appointment);
  EXPECT_TRUE(service_->CallNextPatient(other).data.called);
}

// Covers which visits occupy a slot, how the window is bounded and how the request's numbers are
// adjusted.
TEST_F(DayBoardTest, SlotCheck) {
  const std::string t = "2025-06-10T10:00:00.000Z";
  auto shifted = [&](int minutes) { return Must(helpers::ShiftISOMinutes(t, minutes)); };
  // Nine days before the slot, so the result cannot lean on the slot being today.
  clock_->Set(BoardTime(2025, 6, 1, 12, 0));
  // The two edge visits sit exactly on the bounds of a 30-minute window, 09:30 and 10:30, to show
  // that it is half-open.
  const std::string edge_before = Row(shifted(-30), "scheduled");
  const std::string edge_after = Row(shifted(30), "scheduled");
  const std::string inside = Row(shifted(10), "arrived");
  const std::string in_consultation = Row(shifted(-5), "in_consultation");
  Row(std::nullopt, "scheduled", std::nullopt, t);  // a walk-in created at that time
  // Settled visits at the very time asked for must not count, as they no longer hold the slot.
  for (const char* settled : {"done", "no_show", "cancelled"}) Row(t, settled);
  const std::string second = Must(db_->InsertPractitioner("Dr Saadi"));
  const std::string colleague = Row(shifted(1), "scheduled", std::nullopt, std::nullopt, second);

  // `window` is the width expected after adjustment, not the one requested, and `preview` lists
  // the visits in time order.
  struct Case {
    const char* name;
    SlotCheckRequest request;
    std::int64_t count;
    int window;
    std::vector<std::string> preview;
  };
  // With 30 minutes the fixture's practitioner has visits at -30, -5 and +10, hence 3; the
  // colleague's at +1 makes 4 and sorts between -5 and +10. With 15 minutes only -5 and +10
  // remain, and 240 takes in the one at +30. The case with spaces around the time also checks the
  // trimming.
  const std::vector<Case> cases = {
      {"the window's start counts, its end does not",
       {practitioner_, t, "", 30, 0},
       3,
       30,
       {edge_before, in_consultation, inside}},
      {"the visit being moved is left out",
       {practitioner_, " " + t + " ", inside, 30, 0},
       2,
       30,
       {edge_before, in_consultation}},
      {"two active practitioners counted together",
       {"", t, "", 30, 0},
       4,
       30,
       {edge_before, in_consultation, colleague, inside}},
      {"window 0 is 15", {practitioner_, t, "", 0, 0}, 2, 15, {in_consultation, inside}},
      {"window 500 is 240",
       {practitioner_, t, "", 500, 0},
       4,
       240,
       {edge_before, in_consultation, inside, edge_after}},
      {"preview 1", {practitioner_, t, "", 30, 1}, 3, 30, {edge_before}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto check = service_->CheckSlot(tc.request);
    ASSERT_TRUE(check.success) << check.error;
    EXPECT_EQ(check.message, "Slot checked successfully");
    EXPECT_EQ(check.data.count, tc.count);
    // The answer reports the window actually used, so a request for 500 must come back as 240
    // minutes each way.
    EXPECT_EQ(check.data.window_start, shifted(-tc.window));
    EXPECT_EQ(check.data.window_end, shifted(tc.window));
    EXPECT_EQ(Uuids(check.data.appointments), tc.preview);
  }

  // Text that is no timestamp fails before any query; the error quotes what was sent.
  auto bad = service_->CheckSlot({practitioner_, "soon", "", 0, 0});
  EXPECT_FALSE(bad.success);
  EXPECT_EQ(bad.message, "Invalid scheduled time");
  EXPECT_EQ(bad.error, "invalid timestamp \"soon\"");
}

TEST_F(DayBoardTest, SlotPreviewSize) {
  const std::string t = "2025-06-10T10:00:00.000Z";
  // One visit a minute from -12 to +12, so all 25 lie inside the 15-minute window and only the
  // preview limit can shorten the list.
  for (int i = 0; i < 25; ++i) Row(Must(helpers::ShiftISOMinutes(t, i - 12)), "scheduled");
  struct Case {
    std::int64_t asked;
    std::size_t shown;
  };
  // Zero and negative sizes fall back to 5, 7 is kept, and 50 is cut to 20.
  for (const auto& tc : std::vector<Case>{{0, 5}, {-2, 5}, {7, 7}, {50, 20}}) {
    SCOPED_TRACE(tc.asked);
    auto check = service_->CheckSlot({practitioner_, t, "", 15, tc.asked});
    ASSERT_TRUE(check.success) << check.error;
    // The count stays at 25 whatever the preview size.
    EXPECT_EQ(check.data.count, 25);
    EXPECT_EQ(check.data.appointments.size(), tc.shown);
  }
}

}  // namespace
}  // namespace norvessa::routes::appointments
