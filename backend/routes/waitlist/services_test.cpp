// The waiting-list service over a real schema: the save's defaults and partial updates, the
// status transitions, booking an entry into an appointment (and two bookings racing for one
// entry), and the list's order, search and counts against the database clock.

#include "routes/waitlist/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"

namespace norvessa::routes::waitlist {
namespace {

using database::testing::TestDatabase;

// The short error the refused status moves must carry; the sentence meant for the staff is
// compared separately, through the answer's message.
constexpr const char* kWaitlistTransition = "invalid status transition";

// Gives each test its own database, one practitioner, one patient and the two services over one
// pool. Two clocks are in play: booking times are counted from the fake clock, while the age of an
// entry is counted from the database's own clock, so moving one does not move the other.
class WaitlistServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp and the test body is then not run, so the tests may use db_
    // without checking it.
    auto made = TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    // Eight this morning, local: a booking an hour later lies on today's local date.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 8;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime work out whether summer time applies at eight. The flag copied from the present
    // moment could be wrong on a changeover day and move the result by an hour.
    local.tm_isdst = -1;
    // The appointment service and At() share this clock, so a time built by a test and the
    // service's idea of now cannot drift apart.
    clock_ =
        std::make_shared<FakeClock>(std::chrono::system_clock::from_time_t(std::mktime(&local)));
    appointments_ = std::make_unique<appointments::AppointmentService>(db_->pool(), clock_);
    service_ = std::make_unique<WaitlistService>(db_->pool(), *appointments_);
    practitioner_ = Must(db_->InsertPractitioner("Dr Haddad"));
    patient_ = Must(db_->InsertPatient("Amina", "Benali"));
  }

  // Unwraps a result inside an expression. A failure is recorded without stopping the test, and
  // the caller goes on with a default value: a failed Count gives 0 and a failed Text gives an
  // empty string, but the test is already marked as failed.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  // The assertion leaves this helper only, not the test that called it: after a failed statement
  // the test runs on, marked as failed. It needs a void return type for that reason.
  void Exec(const std::string& sql) {
    auto st = db_->Exec(sql);
    ASSERT_TRUE(st) << st.error().message << " in " << sql;
  }
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(db_->pool(), sql));
  }
  std::string Text(const std::string& sql) {
    return Must(models::QueryOne<std::string>(db_->pool(), sql));
  }
  // Minutes are counted from eight in the morning, so At(60) is nine and At(120) is ten on the
  // same day. The booking test compares this text exactly with what the service returns.
  std::string At(int minutes_from_clock) const {
    return helpers::FormatISOTimestamp(clock_->Now() + std::chrono::minutes(minutes_from_clock));
  }
  // An entry written directly, created `hours_ago` hours before the database clock's now.
  std::string Entry(const std::string& patient, const std::string& status = "waiting",
                    const std::string& priority = "routine", int hours_ago = 0) {
    const std::string uuid = helpers::GenerateUUID();
    // Going past the service lets a test start from a state the service would refuse to set, such
    // as "scheduled" without an appointment. The time is written as UTC text with milliseconds;
    // with hours_ago at 49, for instance, the modifier is '-49 hours'.
    Exec("INSERT INTO waitlist (uuid, patient_uuid, status, priority, created_at) VALUES ('" +
         uuid + "', '" + patient + "', '" + status + "', '" + priority +
         "', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-" + std::to_string(hours_ago) + " hours'))");
    return uuid;
  }
  // Reads through the service, so the joined names and the computed days_waiting come along with
  // the stored columns. Use it for live entries: a deleted one is answered with "not found" and
  // fails the test here.
  WaitlistEntry Stored(const std::string& uuid) {
    auto e = service_->GetWaitlistEntryByUUID(uuid);
    EXPECT_TRUE(e.success) << e.message << ": " << e.error;
    return e.data;
  }
  // Sends no notes, which leaves the stored ones as they are, and drops the previous status from
  // the result.
  Envelope<WaitlistEntry> Move(const std::string& uuid, const std::string& status) {
    return service_->SetWaitlistStatus({uuid, status, std::nullopt}).answer;
  }
  // The visit is at nine on the fixture's day each time. A patient can have one active appointment
  // a day, so tests that book several entries need a new patient for each.
  Booking Book(const std::string& uuid, std::optional<std::string> practitioner = {},
               std::optional<std::string> notes = {}) {
    return service_->ScheduleFromWaitlist({uuid, At(60), practitioner, std::nullopt, notes});
  }

  // The order of these members matters at teardown: they are destroyed from the last to the first,
  // so the waiting-list service goes before the appointment service and the pool it holds
  // references to.
  std::unique_ptr<TestDatabase> db_;
  std::shared_ptr<FakeClock> clock_;
  std::unique_ptr<appointments::AppointmentService> appointments_;
  std::unique_ptr<WaitlistService> service_;
  std::string practitioner_;
  std::string patient_;
};

// ---- the save ----

TEST_F(WaitlistServiceTest, SaveTakesDefaultsAndAnUpdateKeepsWhatItDoesNotSend) {
  UpsertWaitlistRequest create;
  create.patient_uuid = patient_;
  auto made = service_->UpsertWaitlistEntry(create, "");
  ASSERT_TRUE(made.success) << made.error;
  EXPECT_EQ(made.message, "Waitlist entry saved successfully");
  const WaitlistEntry& e = made.data;
  EXPECT_EQ(e.status, "waiting");
  EXPECT_EQ(e.priority, "routine");
  EXPECT_EQ(e.visit_type, "consultation");
  EXPECT_EQ(e.preferred_period, "any");
  EXPECT_EQ(e.contact_attempts, 0);
  EXPECT_EQ(e.patient_name, "Benali Amina");
  // Optional fields that were not sent must come back absent, not as empty strings; the update
  // below relies on that difference.
  EXPECT_FALSE(e.practitioner_uuid || e.reason || e.preferred_from || e.preferred_to || e.notes);

  UpsertWaitlistRequest full = create;
  full.uuid = e.uuid;
  full.practitioner_uuid = practitioner_;
  full.visit_type = "procedure";
  full.reason = "Suivi";
  full.preferred_from = "2030-01-02";
  full.notes = "Rappeler le matin";
  ASSERT_TRUE(service_->UpsertWaitlistEntry(full, "").success);
  // Written directly because the service refuses this status without a booking. It puts the entry
  // in a closed status, so the next save shows both that closed entries can be edited and that the
  // creation default "waiting" is not applied again.
  Exec("UPDATE waitlist SET status = 'scheduled' WHERE uuid = '" + e.uuid + "'");

  UpsertWaitlistRequest partial = create;
  partial.uuid = e.uuid;
  partial.priority = "urgent";
  // An empty string counts as a value and clears the notes, while the fields left absent keep
  // theirs: the visit type must stay "procedure" and not fall back to the default "consultation".
  partial.notes = "";
  auto updated = service_->UpsertWaitlistEntry(partial, "");
  ASSERT_TRUE(updated.success) << updated.error;
  EXPECT_EQ(updated.data.priority, "urgent");
  EXPECT_EQ(updated.data.practitioner_uuid, practitioner_);
  EXPECT_EQ(updated.data.practitioner_name, "Dr Haddad");
  EXPECT_EQ(updated.data.visit_type, "procedure");
  EXPECT_EQ(updated.data.reason, "Suivi");
  EXPECT_EQ(updated.data.preferred_from, "2030-01-02");
  EXPECT_EQ(updated.data.notes, "");
  EXPECT_EQ(updated.data.status, "scheduled");  // an update never moves the status
  // The waiting time is counted from created_at, so an edit that renewed it would send the patient
  // back to day zero.
  EXPECT_EQ(updated.data.created_at, e.created_at);
}

TEST_F(WaitlistServiceTest, SaveUnderAnUnknownOrDeletedUuidCreatesNothing) {
  const std::string deleted = Entry(patient_);
  ASSERT_TRUE(service_->DeleteWaitlistEntry(deleted).success);
  for (const std::string& uuid : {helpers::GenerateUUID(), deleted}) {
    UpsertWaitlistRequest r;
    r.uuid = uuid;
    r.patient_uuid = patient_;
    auto refused = service_->UpsertWaitlistEntry(r, "");
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, "Waitlist entry not found");
  }
  // Deletion hides the row but keeps it in the table, so the one row counted is the deleted entry.
  // A save that inserted under either uuid would make it two.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM waitlist"), 1);

  UpsertWaitlistRequest unknown_patient;
  // No uuid is sent, so this takes the creation path; the failure has its own message, distinct
  // from the one for a missing entry.
  unknown_patient.patient_uuid = helpers::GenerateUUID();
  auto failed = service_->UpsertWaitlistEntry(unknown_patient, "");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.message, "Failed to save the waitlist entry");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM waitlist"), 1);
}

// ---- status changes ----

TEST_F(WaitlistServiceTest, StatusTransitions) {
  struct Case {
    const char* name;
    std::string current;
    std::vector<std::string> targets;  // applied in turn; the last one is checked
    bool ok;
    std::string message, error;
    std::string status;  // stored afterwards
    std::int64_t attempts;
  };
  const std::string updated = "Waitlist entry updated successfully";
  // Asking for the status an entry already has succeeds without a write. "contacted" is the
  // exception: repeating it is a second call to the patient, so it answers with the update message
  // and adds an attempt.
  const std::string same = "Waitlist entry already in that status";
  const std::vector<Case> cases = {
      {"contacted twice counts two",
       "waiting",
       {"contacted", "contacted"},
       true,
       updated,
       "",
       "contacted",
       2},
      {"capitalised status is stored lower-cased and counted",
       "waiting",
       {" Contacted "},
       true,
       updated,
       "",
       "contacted",
       1},
      {"back to waiting", "contacted", {"waiting"}, true, updated, "", "waiting", 0},
      {"waiting to cancelled", "waiting", {"cancelled"}, true, updated, "", "cancelled", 0},
      {"same status writes nothing", "waiting", {"waiting"}, true, same, "", "waiting", 0},
      {"scheduled on scheduled writes nothing",
       "scheduled",
       {"scheduled"},
       true,
       same,
       "",
       "scheduled",
       0},
      {"scheduling by status refused",
       "waiting",
       {"scheduled"},
       false,
       "Scheduling happens by booking the appointment, not by changing the status",
       kWaitlistTransition,
       "waiting",
       0},
      {"closed entry only reopens",
       "cancelled",
       {"contacted"},
       false,
       "This entry is already cancelled and can only be reopened as waiting",
       kWaitlistTransition,
       "cancelled",
       0},
      {"booked entry only reopens",
       "scheduled",
       {"cancelled"},
       false,
       "This entry is already scheduled and can only be reopened as waiting",
       kWaitlistTransition,
       "scheduled",
       0},
      {"reopen keeps the attempts",
       "waiting",
       {"contacted", "cancelled", "waiting"},
       true,
       updated,
       "",
       "waiting",
       1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string uuid = Entry(Must(db_->InsertPatient("Karim", "Zeroual")), tc.current);
    const std::string before = Text("SELECT updated_at FROM waitlist WHERE uuid = '" + uuid + "'");
    Envelope<WaitlistEntry> last;
    // Answers before the last are not looked at. In the reopening case the attempts go from 0 to 1
    // on "contacted" and stay at 1 through "cancelled" and "waiting".
    for (const auto& target : tc.targets) last = Move(uuid, target);
    EXPECT_EQ(last.success, tc.ok);
    EXPECT_EQ(last.message, tc.message);
    EXPECT_EQ(last.error, tc.error);
    const WaitlistEntry stored = Stored(uuid);
    EXPECT_EQ(stored.status, tc.status);
    EXPECT_EQ(stored.contact_attempts, tc.attempts);
    // The contact date exists exactly when an attempt was counted. An entry inserted as
    // "contacted" by the fixture starts with no attempts, which is why the move back to waiting
    // expects 0 and no date.
    EXPECT_EQ(stored.last_contacted_at.has_value(), tc.attempts > 0);
    // Limited to cases with a single move, since in a longer chain the earlier moves write to the
    // entry and change updated_at themselves.
    if (tc.targets.size() == 1 && (!tc.ok || tc.message == same)) {
      EXPECT_EQ(stored.updated_at, before);  // nothing written
    }
  }
}

TEST_F(WaitlistServiceTest, StatusNotesAndMissingEntries) {
  const std::string uuid = Entry(patient_);
  Exec("UPDATE waitlist SET notes = 'Ancienne' WHERE uuid = '" + uuid + "'");
  ASSERT_TRUE(service_->SetWaitlistStatus({uuid, "contacted", std::nullopt}).answer.success);
  EXPECT_EQ(Stored(uuid).notes, "Ancienne");
  // Empty notes replace the stored text, whereas the absent notes of the call before left
  // "Ancienne" in place.
  ASSERT_TRUE(service_->SetWaitlistStatus({uuid, "waiting", ""}).answer.success);
  EXPECT_EQ(Stored(uuid).notes, "");

  ASSERT_TRUE(service_->DeleteWaitlistEntry(uuid).success);
  // A deleted entry and one that never existed get the same answer, and with no row to read the
  // previous status stays empty.
  for (const std::string& gone : {uuid, helpers::GenerateUUID()}) {
    StatusChange change = service_->SetWaitlistStatus({gone, "contacted", std::nullopt});
    EXPECT_FALSE(change.answer.success);
    EXPECT_EQ(change.answer.error, "not found");
    EXPECT_EQ(change.previous_status, "");
  }
}

// ---- booking ----

TEST_F(WaitlistServiceTest, Booking) {
  // A second practitioner, switched off, so the only active one stays the fixture's.
  const std::string other = Must(db_->InsertPractitioner("Dr Saidi"));
  // Being inactive matters only for the fallback choice: the first two cases still book with this
  // practitioner, because the uuid is given by the request or the entry.
  Exec("UPDATE practitioners SET is_active = 0 WHERE uuid = '" + other + "'");
  struct Case {
    const char* name;
    // Runs once the entry exists and before the snapshot and the count are taken, so whatever it
    // changes or books belongs to the starting state.
    std::function<void(const std::string& entry, const std::string& patient)> prepare;
    std::optional<std::string> practitioner, notes;
    bool ok;
    std::string message, error;
    std::string booked_practitioner;
    std::optional<std::string> booked_notes;
  };
  // Builds a preparation step that sets one column. The column and value are captured by copy
  // because the step runs long after this call has returned.
  auto set = [this](std::string column, std::string value) {
    return [this, column, value](const std::string& entry, const std::string&) {
      Exec("UPDATE waitlist SET " + column + " = '" + value + "' WHERE uuid = '" + entry + "'");
    };
  };
  auto nothing = [](const std::string&, const std::string&) {};
  const std::string booked = "Appointment booked successfully";
  // The practitioner is taken from the request, then from the entry, then from the only active
  // one; the notes come from the request, then from the entry's reason. The first case sets both
  // practitioners to show that the request wins.
  const std::vector<Case> cases = {
      {"practitioner from the request", set("practitioner_uuid", practitioner_), other,
       std::nullopt, true, booked, "", other, std::nullopt},
      {"practitioner from the entry", set("practitioner_uuid", other), std::nullopt, std::nullopt,
       true, booked, "", other, std::nullopt},
      {"the only active practitioner", nothing, std::nullopt, std::nullopt, true, booked, "",
       practitioner_, std::nullopt},
      {"notes from the request", set("reason", "Douleur"), std::nullopt, "Apporter le bilan", true,
       booked, "", practitioner_, "Apporter le bilan"},
      {"notes from the reason", set("reason", "Douleur"), std::nullopt, std::nullopt, true, booked,
       "", practitioner_, "Douleur"},
      {"a cancelled entry books", set("status", "cancelled"), std::nullopt, std::nullopt, true,
       booked, "", practitioner_, std::nullopt},
      {"a linked entry is refused",
       [this](const std::string& entry, const std::string&) {
         // After this first booking the second attempt breaks two rules, the existing link and one
         // visit a day. The expected answer names the link, so that check has to come first.
         ASSERT_TRUE(Book(entry).answer.success);
       },
       std::nullopt, std::nullopt, false, "This entry already has an appointment",
       "already scheduled", "", std::nullopt},
      {"also after reopening",
       [this](const std::string& entry, const std::string&) {
         ASSERT_TRUE(Book(entry).answer.success);
         // Reopening changes the status but keeps the link, and it is the link that decides: an
         // entry back in "waiting" can still be unbookable.
         ASSERT_TRUE(Move(entry, "waiting").success);
       },
       std::nullopt, std::nullopt, false, "This entry already has an appointment",
       "already scheduled", "", std::nullopt},
      {"one visit per day",
       [this](const std::string&, const std::string& patient) {
         // This visit is at ten and the booking asks for nine. The hours differ but the day is the
         // same, and that is enough for a refusal.
         Must(db_->InsertAppointment(patient, practitioner_, At(120)));
       },
       std::nullopt, std::nullopt, false, "patient already has an active appointment on this day",
       "failed to create the appointment", "", std::nullopt},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // All cases book the same hour of the same day, so a shared patient would make the later ones
    // fail on the one-visit rule.
    const std::string patient = Must(db_->InsertPatient("Karim", "Zeroual"));
    const std::string entry = Entry(patient);
    tc.prepare(entry, patient);
    const WaitlistEntry before = Stored(entry);
    const std::int64_t visits = Count("SELECT COUNT(*) FROM appointments");

    Booking b = Book(entry, tc.practitioner, tc.notes);
    EXPECT_EQ(b.answer.success, tc.ok);
    EXPECT_EQ(b.answer.message, tc.message);
    EXPECT_EQ(b.answer.error, tc.error);
    // A refusal must leave both tables as they were. For the two linked cases the snapshot already
    // holds the first appointment, and it must survive the second attempt.
    if (!tc.ok) {
      EXPECT_FALSE(b.appointment);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM appointments"), visits);
      const WaitlistEntry after = Stored(entry);
      EXPECT_EQ(after.status, before.status);
      EXPECT_EQ(after.appointment_uuid, before.appointment_uuid);
      EXPECT_EQ(after.updated_at, before.updated_at);
      continue;
    }
    const ScheduledFromWaitlist& made = b.answer.data;
    EXPECT_EQ(made.entry.status, "scheduled");
    EXPECT_EQ(made.entry.appointment_uuid, made.appointment_uuid);
    EXPECT_EQ(made.entry.appointment_scheduled_at, At(60));
    EXPECT_EQ(made.scheduled_at, At(60));
    // Booking is not counted as a call to the patient.
    EXPECT_EQ(made.entry.contact_attempts, before.contact_attempts);
    // Fatal on purpose: the next line dereferences the optional.
    ASSERT_TRUE(b.appointment);
    const appointments::Appointment& visit = *b.appointment;
    EXPECT_EQ(visit.uuid, made.appointment_uuid);
    EXPECT_EQ(visit.patient_uuid, patient);
    EXPECT_EQ(visit.practitioner_uuid, tc.booked_practitioner);
    EXPECT_EQ(visit.notes, tc.booked_notes);
    EXPECT_EQ(visit.status, "scheduled");
    EXPECT_EQ(visit.patient_name, "Zeroual Karim");  // the full record, joined figures included
    EXPECT_EQ(Count("SELECT COUNT(*) FROM appointments"), visits + 1);
  }
}

TEST_F(WaitlistServiceTest, BookingAMissingEntry) {
  const std::string deleted = Entry(patient_);
  ASSERT_TRUE(service_->DeleteWaitlistEntry(deleted).success);
  for (const std::string& uuid : {deleted, helpers::GenerateUUID()}) {
    Booking b = Book(uuid);
    EXPECT_FALSE(b.answer.success);
    EXPECT_EQ(b.answer.error, "not found");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM appointments"), 0);
}

TEST_F(WaitlistServiceTest, ParallelBookingsOfOneEntryMakeOneAppointment) {
  // The fixture's database is a file shared by the pool's connections.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const std::string entry = Entry(Must(db_->InsertPatient("Karim", "Zeroual")));
    Booking first, second;
    // Each thread writes its own result and both are joined before anything is read, so no lock is
    // needed; the checks stay on the main thread.
    std::thread a([&] { first = Book(entry); });
    std::thread b([&] { second = Book(entry); });
    a.join();
    b.join();
    // The two outcomes must differ, which rules out both bookings succeeding and also both
    // failing, for example by blocking each other.
    EXPECT_NE(first.answer.success, second.answer.success)
        << first.answer.error << " / " << second.answer.error;
    const Booking& refused = first.answer.success ? second : first;
    EXPECT_EQ(refused.answer.error, "already scheduled");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM appointments"), 5);
  // Looks for an appointment that no entry links to, which is what a losing booking would leave
  // behind if its appointment were not rolled back.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM appointments a WHERE NOT EXISTS "
                  "(SELECT 1 FROM waitlist w WHERE w.appointment_uuid = a.uuid)"),
            0);
}

TEST_F(WaitlistServiceTest, ALinkOutlivesItsDeletedAppointment) {
  const std::string entry = Entry(patient_);
  Booking b = Book(entry);
  ASSERT_TRUE(b.answer.success) << b.answer.message;
  ASSERT_TRUE(appointments_->DeleteAppointment(b.answer.data.appointment_uuid).success);
  const WaitlistEntry stored = Stored(entry);
  EXPECT_EQ(stored.appointment_uuid, b.answer.data.appointment_uuid);
  // The link is stored on the entry, but the time is read from the appointment, so it disappears
  // with it.
  EXPECT_FALSE(stored.appointment_scheduled_at);
  // Still linked, so still not bookable.
  EXPECT_EQ(Book(entry).answer.error, "already scheduled");
}

// ---- deletion ----

TEST_F(WaitlistServiceTest, DeletingABookedEntryLeavesItsAppointment) {
  const std::string entry = Entry(patient_);
  Booking b = Book(entry);
  ASSERT_TRUE(b.answer.success) << b.answer.message;
  auto deleted = service_->DeleteWaitlistEntry(entry);
  ASSERT_TRUE(deleted.success);
  EXPECT_EQ(deleted.message, "Waitlist entry deleted successfully");
  // The answer shows the entry as it stood before the deletion, booked status included.
  EXPECT_EQ(deleted.data.status, "scheduled");
  EXPECT_TRUE(appointments_->GetAppointmentByUUID(b.answer.data.appointment_uuid).success);
  auto again = service_->DeleteWaitlistEntry(entry);
  EXPECT_EQ(again.error, "not found");
  EXPECT_EQ(service_->GetWaitlistEntryByUUID(entry).error, "not found");
}

// ---- the list and the board ----

TEST_F(WaitlistServiceTest, ListOrderSearchAndCounts) {
  // Only one entry below belongs to this patient, so the name and phone searches must each find
  // exactly that one. The capitals make the lower-case search meaningful.
  Exec(
      "UPDATE patients SET last_name = 'BENALI', first_name = 'AMINA', phone_number = "
      "'0550123456' WHERE uuid = '" +
      patient_ + "'");
  const std::string karim = Must(db_->InsertPatient("Karim", "Zeroual"));
  // The entries are created out of their expected order, and the ages sit close to whole days: 23
  // hours must give 0 days, 25 give 1 and 49 give 2, because part days are dropped.
  const std::string routine_waiting = Entry(karim, "waiting", "routine", 1);
  const std::string urgent_contacted = Entry(karim, "contacted", "urgent", 300);
  const std::string urgent_old = Entry(patient_, "waiting", "urgent", 49);
  const std::string urgent_new = Entry(karim, "waiting", "urgent", 25);
  const std::string soon = Entry(karim, "waiting", "soon", 23);
  const std::string booked = Entry(karim, "scheduled", "urgent", 2000);
  const std::string cancelled = Entry(karim, "cancelled", "urgent", 3000);
  Exec("UPDATE waitlist SET reason = 'Renouvellement ordonnance' WHERE uuid = '" + soon + "'");

  // Reduces the answer to its uuids in the order received, so one comparison checks both the
  // content and the sorting.
  auto uuids = [this](ListWaitlistRequest r) {
    auto listed = service_->ListWaitlistEntries(r);
    EXPECT_TRUE(listed.success) << listed.error;
    std::vector<std::string> out;
    for (const auto& e : listed.data) out.push_back(e.uuid);
    return out;
  };
  struct Case {
    const char* name;
    ListWaitlistRequest request;
    std::vector<std::string> expected;
  };
  // Status outranks the rest: the contacted entry is urgent and 300 hours old, yet it follows a
  // routine one that has waited an hour. The limit cuts after sorting, so of the five open entries
  // the two oldest urgent waiting ones remain.
  const std::vector<Case> cases = {
      {"status, then priority, then age",
       {},
       {urgent_old, urgent_new, soon, routine_waiting, urgent_contacted, booked, cancelled}},
      {"a lower-case search finds capitals", {.search = "benali"}, {urgent_old}},
      {"search by phone", {.search = "0550"}, {urgent_old}},
      {"search by reason", {.search = "ordonnance"}, {soon}},
      {"a percent sign matches all",
       {.search = "%"},
       {urgent_old, urgent_new, soon, routine_waiting, urgent_contacted, booked, cancelled}},
      {"open only", {.open_only = true, .limit = 2}, {urgent_old, urgent_new}},
      {"filters together",
       {.patient_uuid = karim, .priority = "urgent"},
       {urgent_new, urgent_contacted, booked, cancelled}},
      {"status filter", {.status = "cancelled"}, {cancelled}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(uuids(tc.request), tc.expected);
  }

  EXPECT_EQ(Stored(soon).days_waiting, 0);
  EXPECT_EQ(Stored(urgent_new).days_waiting, 1);
  EXPECT_EQ(Stored(urgent_old).days_waiting, 2);
  EXPECT_EQ(Stored(booked).days_waiting, 83);  // closed entries keep counting

  auto board = service_->GetWaitlistBoard({.status = "scheduled"});
  ASSERT_TRUE(board.success) << board.error;
  EXPECT_EQ(board.data.entries.size(), 1u);
  const WaitlistStats& s = board.data.stats;  // every live entry, whatever the filter
  EXPECT_EQ(s.total, 7);
  EXPECT_EQ(s.waiting, 4);
  EXPECT_EQ(s.contacted, 1);
  EXPECT_EQ(s.scheduled, 1);
  EXPECT_EQ(s.cancelled, 1);
  // Two urgent entries are waiting and one is contacted; the booked and the cancelled one are
  // urgent too but no longer open.
  EXPECT_EQ(s.urgent_open, 3);
  EXPECT_EQ(s.longest_wait_days, 12);  // 300 hours, the oldest open entry
}

TEST_F(WaitlistServiceTest, CountsWithoutOpenEntries) {
  auto empty = service_->GetWaitlistBoard();
  ASSERT_TRUE(empty.success) << empty.error;
  EXPECT_TRUE(empty.data.entries.empty());
  EXPECT_EQ(empty.data.stats.total, 0);
  EXPECT_EQ(empty.data.stats.longest_wait_days, 0);

  // At 2000 and 3000 hours these would give waits of 83 and 125 days if closed entries counted.
  // The total includes them, while the two open figures must stay at 0.
  Entry(patient_, "scheduled", "urgent", 2000);
  Entry(patient_, "cancelled", "urgent", 3000);
  auto closed = service_->GetWaitlistBoard();
  ASSERT_TRUE(closed.success) << closed.error;
  EXPECT_EQ(closed.data.stats.total, 2);
  EXPECT_EQ(closed.data.stats.urgent_open, 0);
  EXPECT_EQ(closed.data.stats.longest_wait_days, 0);
}

TEST_F(WaitlistServiceTest, ListLimits) {
  // Makes 5001 rows in one statement, one more than the largest list the service returns, so the
  // cap is visible.
  Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5001) "
      "INSERT INTO waitlist (uuid, patient_uuid) SELECT 'w' || i, '" +
      patient_ + "' FROM n");
  struct Case {
    std::int64_t limit;
    std::size_t expected;
  };
  // Zero and negative limits mean the default of 1000, a limit above 5000 is lowered to 5000, and
  // anything between is used as given, as with 3.
  for (const Case& tc : std::vector<Case>{{0, 1000}, {-5, 1000}, {10000, 5000}, {3, 3}}) {
    SCOPED_TRACE(tc.limit);
    auto listed = service_->ListWaitlistEntries({.limit = tc.limit});
    ASSERT_TRUE(listed.success) << listed.error;
    EXPECT_EQ(listed.data.size(), tc.expected);
  }
}

}  // namespace
}  // namespace norvessa::routes::waitlist
