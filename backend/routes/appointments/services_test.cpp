// The appointment service over a real schema: the transition table, the booking rules, the
// past check, the visit list and its local days, and what parallel writers leave behind.

#include "routes/appointments/services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/base/testing/scoped_tz.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"

namespace norvessa::routes::appointments {
namespace {

using database::testing::TestDatabase;
using std::chrono::minutes;

// Text of the error field when the transition table refuses a move. The message field next to it
// varies with the current status, so the tests compare the two separately and exactly.
constexpr const char* kTransition = "invalid status transition";
// Error field of the one-open-visit rule. The parallel booking test counts refusals by this exact
// text, which tells a rule refusal from any other failure.
constexpr const char* kOneVisitError = "patient already has an active appointment on this day";

// The canonical instant of a local wall-clock time in the current TZ.
std::string LocalInstant(int year, int month, int day, int hour, int minute) {
  // Zero-initialised, so the seconds stay 0. mktime counts years from 1900 and months from 0,
  // hence the two subtractions: 2025-03 becomes 125 and 2.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // Lets mktime work out summer time for that date. With a fixed 0, 23:30 on 2025-03-30 in Paris
  // would be read as winter time, giving 22:30 UTC instead of 21:30 UTC, which is already 00:30
  // local on the next day.
  tm.tm_isdst = -1;
  return helpers::FormatISOTimestamp(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
}

// Every test gets a new fixture object with its own database, clock and service, plus one
// practitioner and one patient. Bookings that name no practitioner work because exactly one is
// active at the start.
class AppointmentServiceTest : public ::testing::Test {
 protected:
  // A failed ASSERT here ends SetUp, and gtest then skips the test body, so no test runs on a null
  // service.
  void SetUp() override {
    auto made = TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    // Eight this morning, local: every offset the tests use stays on today's local date, and
    // the walk-ins the database stamps with the real time fall on that date too.
    std::time_t now = std::time(nullptr);
    // localtime_r fills in today's local date; only the time of day is overwritten below.
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 8;
    local.tm_min = 0;
    local.tm_sec = 0;
    // localtime_r set this flag for the present moment. On a day when the clocks change it can
    // differ at eight o'clock, so mktime has to decide again.
    local.tm_isdst = -1;
    // With the clock at 08:00, an offset of -180 minutes is 05:00 and +120 is 10:00, both on the
    // same local date. An offset that crossed midnight would make the one-visit-per-day tests
    // compare different days.
    clock_ =
        std::make_shared<FakeClock>(std::chrono::system_clock::from_time_t(std::mktime(&local)));
    // The service shares this clock with In(), so offsets in the tests and the service's idea of
    // now have the same origin.
    service_ = std::make_unique<AppointmentService>(db_->pool(), clock_);
    practitioner_ = Must(db_->InsertPractitioner("Dr Haddad"));
    patient_ = Must(db_->InsertPatient("Amina", "Benali"));
  }

  // Unwraps a result or records a failure. It uses EXPECT because ASSERT needs a void function, so
  // after a failure the test goes on with a default value, such as an empty uuid, and later
  // failures may only be a consequence of the first.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }

  // Builds times from the fake clock and not the real one: In(minutes(60)) is 09:00 local today,
  // and a negative offset lies before the service's now.
  std::string In(minutes offset) const {
    return helpers::FormatISOTimestamp(clock_->Now() + offset);
  }
  // Each call inserts another patient under the same name. The day rule is per patient, so table
  // tests take a fresh one for each case; a name search cannot tell these patients apart.
  std::string NewPatient() { return Must(db_->InsertPatient("Karim", "Zeroual")); }
  // A booked visit written directly, in any status and at any time.
  std::string Visit(const std::string& patient, std::optional<std::string> at,
                    const std::string& status = "scheduled") {
    // Goes round the service, so neither the booking rules nor the past check run. That lets a
    // test set up states the service would refuse, such as two visits of one patient on a day.
    // Without a time the row is a walk-in.
    std::string uuid = Must(db_->InsertAppointment(patient, practitioner_, std::move(at)));
    // Changes the status column alone: arrived_at is not stamped here and no transition rule is
    // applied.
    Exec("UPDATE appointments SET status = '" + status + "' WHERE uuid = '" + uuid + "'");
    return uuid;
  }
  // The ASSERT leaves only this helper, not the calling test, which continues with the failure
  // recorded.
  void Exec(const std::string& sql) {
    auto st = db_->Exec(sql);
    ASSERT_TRUE(st) << st.error().message << " in " << sql;
  }
  // Adds a billed line to the visit and no payment. std::to_string writes six decimals, so 0.1
  // reaches the SQL as 0.100000.
  void AddService(const std::string& visit, double price = 1500) {
    Exec(
        "INSERT INTO visit_services (uuid, appointment_uuid, name, category, unit_price) VALUES "
        "('" +
        helpers::GenerateUUID() + "', '" + visit + "', 'Visite', 'visite', " +
        std::to_string(price) + ")");
  }
  // Reads the stored row instead of the service's answer, so a refused move can be shown to have
  // left the database unchanged.
  std::string StatusOf(const std::string& uuid) {
    return Must(models::QueryOne<std::string>(
        db_->pool(), "SELECT status FROM appointments WHERE uuid = ?", uuid));
  }
  // Saves with an empty actor. A test that looks at the audit log calls the service itself with a
  // real employee.
  Envelope<Appointment> Save(UpsertAppointmentRequest r) {
    return service_->UpsertAppointment(r, "");
  }
  // Leaves the uuid unset, which makes the request a creation; a test that sets it afterwards
  // turns it into an update. A missing time means a walk-in on creation and keeps the stored time
  // on update.
  UpsertAppointmentRequest Booking(const std::string& patient, std::optional<std::string> at) {
    UpsertAppointmentRequest r;
    r.patient_uuid = patient;
    r.scheduled_at = std::move(at);
    return r;
  }
  Envelope<Appointment> Move(const std::string& uuid, const std::string& status) {
    return service_->SetAppointmentStatus({uuid, status, std::nullopt});
  }

  // Members are destroyed in reverse order, so the service goes before the database whose pool it
  // was given. Keep db_ declared first.
  std::unique_ptr<TestDatabase> db_;
  std::shared_ptr<FakeClock> clock_;
  std::unique_ptr<AppointmentService> service_;
  std::string practitioner_;
  std::string patient_;
};

// ---- status moves ----

TEST_F(AppointmentServiceTest, TransitionTable) {
  // One row is one move on its own visit. message and error are compared exactly, so a change of
  // wording in the service has to be made here too.
  struct Case {
    std::string current, target;
    bool with_service;
    bool ok;
    std::string message, error;
  };
  const std::string updated = "Appointment updated successfully";
  // The refused moves from done and no_show to arrived carry a service on purpose: the refusal
  // then comes from the current status and not from the rule that checking in needs a service. The
  // scheduled to arrived pair differs only in that service, and the ARRIVED row shows that the
  // target's letter case does not matter.
  const std::vector<Case> cases = {
      {"scheduled", "scheduled", false, true, "Appointment already in that status", ""},
      {"cancelled", "scheduled", false, false,
       "This appointment is cancelled and its status can no longer be changed", kTransition},
      {"cancelled", "done", true, false,
       "This appointment is cancelled and its status can no longer be changed", kTransition},
      {"done", "cancelled", false, true, updated, ""},
      {"done", "arrived", true, false,
       "This visit is already completed and can only be cancelled from here", kTransition},
      {"no_show", "scheduled", false, true, updated, ""},
      {"no_show", "arrived", true, false,
       "This appointment is already no_show and can only be reopened as scheduled", kTransition},
      {"scheduled", "done", false, true, updated, ""},
      {"scheduled", "arrived", false, false,
       "Add at least one service before checking in this patient",
       "Add at least one service before checking in this patient"},
      {"scheduled", "arrived", true, true, updated, ""},
      {"arrived", "scheduled", false, true, updated, ""},
      {"in_consultation", "no_show", false, true, updated, ""},
      {"scheduled", "ARRIVED", true, true, updated, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.current + " -> " + tc.target);
    // All these visits are at 09:00 today, so each needs its own patient. With a shared one, the
    // visit left scheduled by the first row would block the later reopening from no_show.
    const std::string visit = Visit(NewPatient(), In(minutes(60)), tc.current);
    if (tc.with_service) AddService(visit);
    auto answer = Move(visit, tc.target);
    EXPECT_EQ(answer.success, tc.ok);
    EXPECT_EQ(answer.message, tc.message);
    EXPECT_EQ(answer.error, tc.error);
    // A refused move must leave the old status in place, and an accepted one is stored in lower
    // case whatever the request used.
    const std::string expected_status =
        tc.ok ? (tc.target == "ARRIVED" ? "arrived" : tc.target) : tc.current;
    EXPECT_EQ(StatusOf(visit), expected_status);
    if (tc.ok) {
      EXPECT_EQ(answer.data.status, expected_status);
    }
  }
}

TEST_F(AppointmentServiceTest, ArrivalKeepsTheFirstArrivalTime) {
  const std::string visit = Visit(patient_, In(minutes(30)));
  AddService(visit);
  auto first = Move(visit, "arrived");
  ASSERT_TRUE(first.success) << first.error;
  ASSERT_TRUE(first.data.arrived_at);
  // Plants a time that no new arrival could produce. The test never moves the clock, so a second
  // stamp might otherwise equal the first and hide an overwrite.
  Exec("UPDATE appointments SET arrived_at = '2020-01-01T08:00:00.000Z' WHERE uuid = '" + visit +
       "'");
  // Going back to scheduled must not clear arrived_at, or the second arrival below would stamp a
  // new time.
  ASSERT_TRUE(Move(visit, "scheduled").success);
  auto again = Move(visit, "arrived");
  ASSERT_TRUE(again.success) << again.error;
  EXPECT_EQ(again.data.arrived_at, "2020-01-01T08:00:00.000Z");
}

TEST_F(AppointmentServiceTest, ReopeningAMissedVisitKeepsOneOpenVisitPerDay) {
  // The two visits are at 09:00 and 09:30 of the same day. The missed one does not count as open,
  // so the pair is legal until someone reopens it.
  const std::string missed = Visit(patient_, In(minutes(60)), "no_show");
  const std::string rebooked = Visit(patient_, In(minutes(90)));
  auto refused = Move(missed, "scheduled");
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.message, "This patient already has an appointment today");
  EXPECT_EQ(refused.error, kOneVisitError);
  EXPECT_EQ(StatusOf(missed), "no_show");

  // Cancelling the rebooked visit frees the day, and the same move that was refused above now
  // passes.
  ASSERT_TRUE(Move(rebooked, "cancelled").success);
  auto reopened = Move(missed, "scheduled");
  EXPECT_TRUE(reopened.success) << reopened.error;
  EXPECT_EQ(StatusOf(missed), "scheduled");
}

TEST_F(AppointmentServiceTest, ReopeningAMissedVisitRevivesItsDroppedPayment) {
  const std::string visit = Visit(patient_, In(minutes(60)));
  AddService(visit, 2000);
  auto& billing = service_->payments();
  // The bill must exist before the visit is missed, because the test follows this one payment
  // through being dropped and revived.
  auto payment =
      billing.EnsurePaymentForAppointment(visit, patient_, practitioner_, std::nullopt, "");
  ASSERT_TRUE(payment) << payment.error().message;
  ASSERT_TRUE(Move(visit, "no_show").success);
  auto dropped = billing.DropOrRefundPaymentForAppointment(visit, "");
  // Checks three levels in order: the call succeeded, it returned a payment, and that payment
  // carries a deletion time. Without the last one there would be nothing to revive below.
  ASSERT_TRUE(dropped && *dropped && (*dropped)->DeletedAt);

  // Uses the fuller call behind a status move, which also reports the previous status and the
  // revived payment; the Move helper returns only the answer.
  StatusMove move = service_->MoveAppointmentStatus({visit, "scheduled", std::nullopt}, "");
  ASSERT_TRUE(move.answer.success) << move.answer.error;
  EXPECT_EQ(move.previous_status, "no_show");
  ASSERT_TRUE(move.reopened_payment);
  // The same uuid proves that the old payment came back and that no second bill was created for
  // the visit.
  EXPECT_EQ(move.reopened_payment->Uuid, payment->Uuid);
  EXPECT_FALSE(move.reopened_payment->DeletedAt);
  EXPECT_EQ(move.reopened_payment->Status, "pending");
  EXPECT_TRUE(billing.GetPaymentByAppointmentUUID(visit).success);
}

TEST_F(AppointmentServiceTest, ADeletedVisitIsNotFoundEverywhere) {
  const std::string visit = Visit(patient_, In(minutes(60)));
  auto deleted = service_->DeleteAppointment(visit);
  ASSERT_TRUE(deleted.success) << deleted.error;
  EXPECT_EQ(deleted.message, "Appointment deleted successfully");
  EXPECT_EQ(deleted.data.uuid, visit);
  // The braced list is evaluated from left to right, after the deletion above. Reading, moving and
  // deleting a second time must all give the same answer, so a repeated delete is reported as not
  // found and not as a success.
  for (const auto& answer : {service_->GetAppointmentByUUID(visit), Move(visit, "done"),
                             service_->DeleteAppointment(visit)}) {
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.message, "Not found");
    EXPECT_EQ(answer.error, "not found");
  }
}

// ---- booking rules ----

TEST_F(AppointmentServiceTest, PastCheck) {
  // With no stored offset the case creates a visit; with one it updates a visit written at that
  // offset. An empty sent offset leaves the time out of the request.
  struct Case {
    const char* name;
    std::optional<int> stored_minutes;  // an update of a visit stored at this offset
    std::optional<int> sent_minutes;
    bool ok;
  };
  // Against the 08:00 clock, 07:46 is accepted and 07:44 refused, so a short delay is tolerated.
  // The stored 05:00 is far beyond that, yet sending it again unchanged passes; only a new time is
  // held to the limit.
  const std::vector<Case> cases = {
      {"create 14 minutes ago", std::nullopt, -14, true},
      {"create 16 minutes ago", std::nullopt, -16, false},
      {"re-send this morning's stored time", -180, -180, true},
      {"move to 16 minutes ago", -180, -16, false},
      {"update without a time", -180, std::nullopt, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string patient = NewPatient();
    UpsertAppointmentRequest r = Booking(patient, std::nullopt);
    if (tc.sent_minutes) r.scheduled_at = In(minutes(*tc.sent_minutes));
    if (tc.stored_minutes) r.uuid = Visit(patient, In(minutes(*tc.stored_minutes)));
    // Changes another field as well, so the cases with an old visit stand for editing its notes
    // later in the day.
    r.notes = "changed";
    auto answer = Save(r);
    EXPECT_EQ(answer.success, tc.ok) << answer.error;
    if (!tc.ok) {
      EXPECT_EQ(answer.message, "Appointment cannot be scheduled in the past");
      EXPECT_EQ(answer.error, "Appointment cannot be scheduled in the past");
    }
  }
}

TEST_F(AppointmentServiceTest, OneOpenVisitPerPatientPerDay) {
  struct Case {
    std::string first_status;
    bool deleted;
    bool second_ok;
  };
  // Scheduled, arrived and in_consultation hold the day; done, cancelled, no_show and a deleted
  // visit leave it free.
  const std::vector<Case> cases = {
      {"scheduled", false, false}, {"arrived", false, false},  {"in_consultation", false, false},
      {"done", false, true},       {"cancelled", false, true}, {"no_show", false, true},
      {"scheduled", true, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.first_status + (tc.deleted ? " deleted" : ""));
    const std::string patient = NewPatient();
    const std::string first = Visit(patient, In(minutes(60)), tc.first_status);
    if (tc.deleted) {
      ASSERT_TRUE(service_->DeleteAppointment(first).success);
    }
    // The first visit is at 09:00 and this one at 10:00. They do not share a time, so a refusal
    // can only come from the rule per day.
    auto second = Save(Booking(patient, In(minutes(120))));
    EXPECT_EQ(second.success, tc.second_ok) << second.error;
    if (!tc.second_ok) {
      EXPECT_EQ(second.message, "This patient already has an appointment today");
      EXPECT_EQ(second.error, kOneVisitError);
    }
    // A new walk-in falls on today too, which an open visit holds already.
    EXPECT_FALSE(Save(Booking(patient, std::nullopt)).success);
  }
}

TEST_F(AppointmentServiceTest, MovingAVisitIsCheckedAgainstItsNewDayNotItself) {
  auto made = Save(Booking(patient_, In(minutes(60))));
  ASSERT_TRUE(made.success) << made.error;
  auto same_day = Booking(patient_, In(minutes(120)));
  // Carrying the uuid makes this an update from 09:00 to 10:00. The day check has to leave out the
  // visit itself, or no visit could move within its own day.
  same_day.uuid = made.data.uuid;
  EXPECT_TRUE(Save(same_day).success);
  // Written directly as a second open visit of the same patient. It is legal, since the rule looks
  // at one day at a time.
  Visit(patient_, In(minutes(60 * 24 * 2)));  // two days on
  // Half an hour after that visit and on its day, so the update must now be refused because of the
  // other visit.
  auto onto_it = Booking(patient_, In(minutes(60 * 24 * 2 + 30)));
  onto_it.uuid = made.data.uuid;
  auto refused = Save(onto_it);
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.error, kOneVisitError);
}

// The patient may change only while the visit is scheduled and has no payment; the cases break one
// condition at a time.
TEST_F(AppointmentServiceTest, ThePatientOfAVisit) {
  struct Case {
    const char* name;
    std::string status;
    bool with_payment;
    bool ok;
    std::string message, error;
  };
  const std::vector<Case> cases = {
      {"scheduled", "scheduled", false, true, "Appointment saved successfully", ""},
      {"arrived", "arrived", false, false, "This appointment's patient can no longer be changed",
       "cannot change patient once an appointment has moved past scheduled"},
      {"scheduled with a bill", "scheduled", true, false,
       "This visit's patient can no longer be changed", "appointment has a payment"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string first = NewPatient();
    const std::string visit = Visit(first, In(minutes(60)), tc.status);
    // The status stays scheduled here, which leaves the bill as the only reason for a refusal.
    if (tc.with_payment) {
      AddService(visit);
      ASSERT_TRUE(service_->payments().EnsurePaymentForAppointment(visit, first, practitioner_,
                                                                   std::nullopt, ""));
    }
    // Sends no time, so the stored one is kept and the patient is the only thing that changes.
    auto r = Booking(NewPatient(), std::nullopt);
    r.uuid = visit;
    auto answer = Save(r);
    EXPECT_EQ(answer.success, tc.ok);
    EXPECT_EQ(answer.message, tc.message);
    EXPECT_EQ(answer.error, tc.error);
    // Every other field unchanged: the same patient is always accepted.
    auto same = Booking(first, std::nullopt);
    // In the accepted case the visit already belongs to the other patient, so this changes it
    // back. In the refused cases it sends the stored patient again, which neither the status nor
    // the bill prevents.
    same.uuid = visit;
    EXPECT_TRUE(Save(same).success);
  }
}

TEST_F(AppointmentServiceTest, Practitioner) {
  // One active practitioner: a new visit takes it.
  auto only = Save(Booking(patient_, In(minutes(60))));
  ASSERT_TRUE(only.success) << only.error;
  EXPECT_EQ(only.data.practitioner_uuid, practitioner_);

  // With two active practitioners the service no longer picks one. It refuses the booking instead
  // of guessing.
  const std::string second = Must(db_->InsertPractitioner("Dr Saadi"));
  auto none = Save(Booking(NewPatient(), In(minutes(60))));
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.message, "No practitioner available");
  EXPECT_EQ(none.error, "more than one active practitioner; a practitioner must be specified");

  // An update without one keeps the stored practitioner.
  auto update = Booking(patient_, std::nullopt);
  // There are still two active practitioners, so a success shows that an update takes the stored
  // one and does not run the choice for new visits.
  update.uuid = only.data.uuid;
  update.notes = "back pain";
  auto kept = Save(update);
  ASSERT_TRUE(kept.success) << kept.error;
  EXPECT_EQ(kept.data.practitioner_uuid, practitioner_);
  EXPECT_EQ(kept.data.notes, "back pain");
  EXPECT_TRUE(kept.data.scheduled_at) << "an update cannot remove a stored time";
  (void)second;
}

TEST_F(AppointmentServiceTest, SavedFields) {
  // The spaces around the time and the type must be trimmed, and the type stored in lower case.
  auto r = Booking(patient_, "  " + In(minutes(60)) + "  ");
  r.visit_type = " Procedure ";
  // Books and checks in with one request: the status becomes arrived and the arrival time is
  // stamped.
  r.arrived = true;
  auto made = Save(r);
  ASSERT_TRUE(made.success) << made.error;
  EXPECT_EQ(made.message, "Appointment saved successfully");
  EXPECT_EQ(made.data.visit_type, "procedure");
  EXPECT_EQ(made.data.status, "arrived") << "no visit service is needed on this path";
  EXPECT_TRUE(made.data.arrived_at);
  // The name is put together with the last name first, though InsertPatient takes the first name
  // first.
  EXPECT_EQ(made.data.patient_name, "Benali Amina");
  EXPECT_EQ(made.data.practitioner_name, "Dr Haddad");

  const std::string busy = Visit(NewPatient(), In(minutes(30)), "in_consultation");
  // The patient's uuid was not kept above, so it is read back from the row. Any other patient
  // would be refused, as the visit is past scheduled.
  auto again =
      Booking(Must(models::QueryOne<std::string>(
                  db_->pool(), "SELECT patient_uuid FROM appointments WHERE uuid = ?", busy)),
              std::nullopt);
  again.uuid = busy;
  // The arrived flag must not pull a visit back from in_consultation to arrived.
  again.arrived = true;
  auto unchanged = Save(again);
  ASSERT_TRUE(unchanged.success) << unchanged.error;
  EXPECT_EQ(unchanged.data.status, "in_consultation");

  auto ghost = Booking(patient_, std::nullopt);
  // A uuid that matches no row is an error. The service does not create a visit under a uuid
  // chosen by the caller.
  ghost.uuid = helpers::GenerateUUID();
  auto missing = Save(ghost);
  EXPECT_FALSE(missing.success);
  EXPECT_EQ(missing.message, "Appointment not found");

  auto bad = Save(Booking(NewPatient(), "next tuesday"));
  EXPECT_FALSE(bad.success);
  EXPECT_EQ(bad.message, "Invalid scheduled time");
}

TEST_F(AppointmentServiceTest, UpdateIsAuditedWithItsChanges) {
  auto made = Save(Booking(patient_, In(minutes(60))));
  ASSERT_TRUE(made.success);
  const std::string actor = Must(db_->InsertEmployee("reception", "assistant"));
  auto r = Booking(patient_, std::nullopt);
  r.uuid = made.data.uuid;
  r.notes = "fever";
  // Calls the service directly because Save would pass an empty actor.
  ASSERT_TRUE(service_->UpsertAppointment(r, actor).success);
  // The column may be null, hence the optional inside the result. The filter on the operation
  // leaves out entries of other kinds for the same visit.
  auto details = Must(models::QueryOne<std::optional<std::string>>(
      db_->pool(),
      "SELECT details FROM audit_logs WHERE entity_uuid = ? AND operation_type = 'update'",
      made.data.uuid));
  // Only the changed field is listed. A dash stands for the missing old value and an arrow
  // separates it from the new one.
  EXPECT_EQ(details, "notes: \u2014 \u2192 fever");
}

// ---- the list ----

TEST(AppointmentRowLimit, Bounds) {
  // Zero and negative limits fall back to 1000, larger ones are capped at 5000, and those in
  // between are used as given.
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
      {0, 1000}, {-3, 1000}, {7, 7}, {5000, 5000}, {9999, 5000}};
  for (auto [asked, used] : cases) EXPECT_EQ(ResolveRowLimit(asked), used) << asked;
}

TEST_F(AppointmentServiceTest, LocalDaysInEveryZone) {
  struct Case {
    const char* tz;
    int y, m, d;
  };
  // Algiers keeps one offset all year. The Paris day has 23 hours and the New York day 25, since
  // the clocks change on them. Adding 24 hours to the New York midnight would end the day at 23:00
  // and lose both visits below; in Paris it would reach 01:00 and take in the next day's 00:10.
  const std::vector<Case> cases = {{"Africa/Algiers", 2025, 1, 15},
                                   {"Europe/Paris", 2025, 3, 30},
                                   {"America/New_York", 2025, 11, 2}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.tz);
    // Has to be set before the first LocalInstant call, because mktime reads the zone in force at
    // that moment.
    norvessa::testing::ScopedTz tz(tc.tz);
    const std::string patient = NewPatient();
    const std::string late = Visit(patient, LocalInstant(tc.y, tc.m, tc.d, 23, 30));
    const std::string walk_in = Visit(NewPatient(), std::nullopt);
    // The database stamped this walk-in with the real time. A walk-in's day comes from created_at,
    // so the column is moved to 23:50 on the tested day.
    Exec("UPDATE appointments SET created_at = '" + LocalInstant(tc.y, tc.m, tc.d, 23, 50) +
         "' WHERE uuid = '" + walk_in + "'");
    // This visit and the next one sit just outside the day, at 00:10 after it and 23:59 before it,
    // so a bound wrong by an hour shows up.
    const std::string next = Visit(NewPatient(), LocalInstant(tc.y, tc.m, tc.d + 1, 0, 10));
    const std::string before = Visit(NewPatient(), LocalInstant(tc.y, tc.m, tc.d - 1, 23, 59));

    ListAppointmentsRequest r;
    r.day = fmt::format("{:04}-{:02}-{:02}", tc.y, tc.m, tc.d);
    auto listed = service_->ListAppointments(r);
    ASSERT_TRUE(listed.success) << listed.error;
    std::vector<std::string> uuids;
    for (const auto& a : listed.data) uuids.push_back(a.uuid);
    // Ordered by visit time: the booked 23:30 comes before the walk-in's 23:50.
    EXPECT_EQ(uuids, (std::vector<std::string>{late, walk_in}));

    // Two days add tomorrow's visit but still not yesterday's, which gives three.
    r.days = 2;
    EXPECT_EQ(service_->ListAppointments(r).data.size(), 3u);
    // Any value in deleted_at takes a row off the list, so the next zone starts with none of
    // these.
    Exec("UPDATE appointments SET deleted_at = 'x' WHERE deleted_at IS NULL");
    (void)next;
    (void)before;
  }
}

// The two-range form of the visit-time bounds finds exactly the rows of the plain COALESCE.
TEST_F(AppointmentServiceTest, VisitTimeBoundsMatchTheirPlainForm) {
  for (int i = 0; i < 40; ++i) {
    // Every third row is a walk-in; the others are spread over nine days and all hours.
    const std::string at =
        i % 3 == 0 ? "" : fmt::format("2025-05-{:02}T{:02}:00:00.000Z", 1 + i % 9, i % 24);
    const std::string uuid = Visit(NewPatient(), at.empty() ? std::nullopt : std::optional(at));
    // Gives created_at a different spread from scheduled_at. For i = 4 the visit is booked for
    // 05-05 04:00 but created on 05-02 20:30, so a query that looked at the wrong column would
    // return other rows.
    Exec(
        fmt::format("UPDATE appointments SET created_at = '2025-05-{:02}T{:02}:30:00.000Z' "
                    "WHERE uuid = '{}'",
                    1 + (i * 7) % 9, (i * 5) % 24, uuid));
  }
  // Covers both bounds, an open start, an open end, and equal bounds. The last must find nothing,
  // because the start is included and the end is not.
  const std::vector<std::pair<std::string, std::string>> bounds = {
      {"2025-05-03T00:00:00.000Z", "2025-05-04T00:00:00.000Z"},
      {"", "2025-05-05T00:00:00.000Z"},
      {"2025-05-06T12:00:00.000Z", ""},
      {"2025-05-02T07:00:00.000Z", "2025-05-02T07:00:00.000Z"}};
  for (const auto& [from, to] : bounds) {
    SCOPED_TRACE(from + " .. " + to);
    ListAppointmentsRequest r;
    r.from = from;
    r.to = to;
    auto listed = service_->ListAppointments(r);
    ASSERT_TRUE(listed.success) << listed.error;
    std::vector<std::int64_t> got;
    for (const auto& a : listed.data) got.push_back(a.id);
    // The plain query is the reference. An empty bound switches its condition off, and comparing
    // text works because these UTC timestamps have a fixed width. The order puts arrival time
    // first, although the bounds ignore it.
    auto want = Must(models::QueryMany<std::int64_t>(
        db_->pool(),
        "SELECT id FROM appointments WHERE deleted_at IS NULL "
        "AND (?1 = '' OR COALESCE(scheduled_at, created_at) >= ?1) "
        "AND (?2 = '' OR COALESCE(scheduled_at, created_at) < ?2) "
        "ORDER BY COALESCE(arrived_at, scheduled_at, created_at), id",
        from, to));
    // Compares ids in sequence, so both the set of rows and their order must match.
    EXPECT_EQ(got, want);
  }
}

TEST_F(AppointmentServiceTest, ListFiltersAndFigures) {
  // A done visit billed 0.3 DA and paid 0.1 + 0.2: nothing is missing.
  const std::string paid = Visit(patient_, In(minutes(60)));
  AddService(paid, 0.1);
  AddService(paid, 0.2);
  auto payment = service_->payments().EnsurePaymentForAppointment(paid, patient_, practitioner_,
                                                                  std::nullopt, "");
  ASSERT_TRUE(payment) << payment.error().message;
  for (double amount : {0.1, 0.2}) {
    // The transactions are written directly against the payment made above, which is why it had to
    // exist first.
    Exec(
        fmt::format("INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_date) "
                    "VALUES ('{}', '{}', {}, '2025-01-01')",
                    helpers::GenerateUUID(), payment->Uuid, amount));
  }
  // Set last and by SQL, so no status rule plays a part in the figures.
  Exec("UPDATE appointments SET status = 'done' WHERE uuid = '" + paid + "'");
  // A done visit with 100 DA of services and nothing paid: missing.
  const std::string short_paid = Visit(NewPatient(), In(minutes(70)), "done");
  AddService(short_paid, 100);

  ListAppointmentsRequest all;
  auto listed = service_->ListAppointments(all);
  ASSERT_TRUE(listed.success) << listed.error;
  ASSERT_EQ(listed.data.size(), 2u);
  // In doubles 0.1 + 0.2 is not exactly 0.3, so the sums are compared with a small tolerance. The
  // missing flag must not react to such a remainder either.
  EXPECT_DOUBLE_EQ(listed.data[0].expected_amount, 0.3);
  EXPECT_DOUBLE_EQ(listed.data[0].amount_paid, 0.3);
  EXPECT_FALSE(listed.data[0].payment_missing);
  EXPECT_DOUBLE_EQ(listed.data[1].expected_amount, 100);
  // This visit has no payment row at all, and that must count as unpaid and not as unknown.
  EXPECT_TRUE(listed.data[1].payment_missing);

  ListAppointmentsRequest search;
  // Lower case finds Benali; the other visit belongs to a Zeroual and drops out.
  search.search = "benali";
  auto found = service_->ListAppointments(search);
  ASSERT_EQ(found.data.size(), 1u);
  EXPECT_EQ(found.data[0].uuid, paid);

  ListAppointmentsRequest bad_day;
  // Month 13 must be refused with an error that quotes the input, not answered with an empty list.
  bad_day.day = "2025-13-01";
  auto refused = service_->ListAppointments(bad_day);
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.message, "Failed to list appointments");
  EXPECT_EQ(refused.error, "invalid date \"2025-13-01\": expected YYYY-MM-DD");
}

TEST_F(AppointmentServiceTest, EqualQueueKeysListInRowOrder) {
  std::vector<std::string> made;
  for (int i = 0; i < 5; ++i) made.push_back(Visit(NewPatient(), std::nullopt));
  // Gives all five walk-ins the same sort key, so only the tie-break on the row id can keep them
  // in the order they were inserted.
  Exec("UPDATE appointments SET created_at = '2025-06-01T09:00:00.000Z'");
  ListAppointmentsRequest r;
  r.day = "2025-06-01";
  std::vector<std::string> listed;
  for (const auto& a : service_->ListAppointments(r).data) listed.push_back(a.uuid);
  EXPECT_EQ(listed, made);
}

// ---- parallel writers on a file database ----

TEST_F(AppointmentServiceTest, ParallelBookingsOfOnePatientOnOneDay) {
  // The counter is atomic because eight threads raise it. The errors need no lock: the vector has
  // its full size beforehand and each thread writes its own slot.
  std::atomic<int> saved{0};
  std::vector<std::string> errors(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value, since the loop changes it while threads run. The times run from
    // 09:00 to 09:07, all different, so only the day rule can refuse a booking.
    threads.emplace_back([&, i] {
      auto answer = service_->UpsertAppointment(Booking(patient_, In(minutes(60 + i))), "");
      if (answer.success) ++saved;
      errors[i] = answer.error;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(saved.load(), 1);
  int refused = 0;
  for (const auto& e : errors) refused += e == kOneVisitError ? 1 : 0;
  // All seven losers must fail by the rule itself. A lock or busy error would also leave one saved
  // visit, but would fail this check.
  EXPECT_EQ(refused, 7);
}

TEST_F(AppointmentServiceTest, ParallelMovesApplyTheTableInCommitOrder) {
  // Which thread commits first is up to the scheduler; several rounds give both orders a chance.
  for (int round = 0; round < 10; ++round) {
    const std::string visit = Visit(NewPatient(), In(minutes(60)), "arrived");
    Envelope<Appointment> done, back;
    std::thread a([&] { done = Move(visit, "done"); });
    std::thread b([&] { back = Move(visit, "scheduled"); });
    a.join();
    b.join();
    // From "arrived" both moves are allowed; once "done" has committed, "scheduled" is not.
    EXPECT_TRUE(done.success) << done.error;
    // Done wins either way. If it commits first, the move back is refused; if the move back
    // commits first, done is still allowed from scheduled, with no service needed.
    EXPECT_EQ(StatusOf(visit), "done");
    if (!back.success) {
      EXPECT_EQ(back.error, kTransition);
    }
  }
}

}  // namespace
}  // namespace norvessa::routes::appointments
