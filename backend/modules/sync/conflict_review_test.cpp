// The review of conflicts on a real database: the field difference of a conflict's two
// copies, and its resolution with the write-back and the flags, in one transaction.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <thread>

#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/database/models/sync_conflict_flags.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/conflict_diff.h"
#include "modules/sync/resolve.h"
#include "modules/sync/review_kinds.h"

namespace norvessa::sync {
namespace {

using namespace std::chrono_literals;

// The fixture's fake clock stands at this instant. The default rows are stamped in February, so a
// resolution stamped now is newer than them; the cases that need a row ahead of the clock give it
// a stamp later on this same day.
constexpr std::string_view kNow = "2026-03-01T10:00:00.000Z";

// An instant that does not parse becomes the default TimePoint instead of failing, so a typo in a
// constant shows up only as a wrong stamp in a later check.
TimePoint At(std::string_view instant) {
  auto t = helpers::ParseISOTimestamp(instant);
  return t ? std::chrono::time_point_cast<TimePoint::duration>(*t) : TimePoint{};
}

// Flattens each change to one line, so a single vector comparison covers the field names, both
// sides and the order, and a failure prints readable text.
std::vector<std::string> Texts(const std::vector<FieldChange>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(fmt::format("{}: {} -> {}", c.Field, c.Old, c.New));
  return out;
}

// Gives each test a new database with one practitioner and one employee, and the helpers that
// build wire rows, store them, log conflicts and resolve them. The table-driven tests run all
// their cases on that one database, so rows, flags and open conflicts of earlier cases are still
// there in later ones. The builders return valid default rows, and a case changes only the fields
// it is about.
class ConflictReviewTest : public ::testing::Test {
 public:
  // Public and static because the SnapshotReaders test calls it without an instance of the
  // fixture. Two calls with the same id give equal rows, so whatever a case then changes is the
  // whole difference between its copies.
  static wire::PatientRow Patient(std::string id, std::string updated = "2026-02-01T08:00:00.000Z") {
    wire::PatientRow p;
    p.id = std::move(id);
    p.firstName = "Amina";
    p.lastName = "Benali";
    p.phoneNumber = "0555";
    p.isActive = true;
    p.createdAt = "2026-01-01T08:00:00.000Z";
    p.updatedAt = std::move(updated);
    return p;
  }

 protected:
  // The log sink is muted only while the database is created. The previous sink goes back before
  // the first assertion, because a failing ASSERT returns from here at once and would leave the
  // log muted for later tests.
  void SetUp() override {
    auto prev = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    log::SetSink(prev);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    // The queries object needs the pool, which exists only once the database does; hence the
    // optional that is filled here.
    q_.emplace(db_->pool());
    auto practitioner = db_->InsertPractitioner();
    auto employee = db_->InsertEmployee("reviewer", "manager");
    ASSERT_TRUE(practitioner && employee);
    // The practitioner goes into each appointment, consultation and payment built below. The
    // employee is the one that resolutions are recorded under in resolved_by.
    practitioner_ = *practitioner;
    employee_ = *employee;
  }

  // Turns every outcome into text: a failed query gives "error: " and its message, an SQL NULL
  // gives "NULL". A plain string comparison then fails with the cause in view, and an unset column
  // can be expected by name.
  std::string Value(std::string_view sql) {
    auto v = models::QueryOne<std::optional<std::string>>(db_->pool(), sql);
    if (!v) return "error: " + v.error().message;
    return v->value_or("NULL");
  }
  // `column` is pasted into the SELECT, so callers may pass an expression such as "status || ' '
  // || updated_at" and check two columns at once. If either operand is NULL, the whole result
  // reads "NULL".
  std::string Column(std::string_view table, std::string_view column, std::string_view uuid) {
    return Value(fmt::format("SELECT {} FROM {} WHERE uuid = '{}'", column, table, uuid));
  }

  // Not static, unlike Patient, because the row must name the practitioner that SetUp inserted.
  wire::AppointmentRow Appointment(std::string id, std::string patient,
                                   std::string updated = "2026-02-01T08:00:00.000Z") {
    wire::AppointmentRow a;
    a.id = std::move(id);
    a.patientId = std::move(patient);
    a.practitionerId = practitioner_;
    a.scheduledAt = "2026-03-02T09:00:00.000Z";
    a.status = "scheduled";
    a.visitType = "consultation";
    a.isActive = true;
    a.createdAt = "2026-01-01T08:00:00.000Z";
    a.updatedAt = std::move(updated);
    return a;
  }
  wire::ConsultationRow Consultation(std::string id, std::string patient) {
    wire::ConsultationRow c;
    c.id = std::move(id);
    c.patientId = std::move(patient);
    c.practitionerId = practitioner_;
    c.consultationDate = "2026-02-01T09:00:00.000Z";
    c.diagnosis = "angina";
    c.isActive = true;
    c.createdAt = "2026-01-01T08:00:00.000Z";
    c.updatedAt = "2026-02-01T08:00:00.000Z";
    return c;
  }

  // A payment of `appointment`, and a step of a payment.
  wire::PaymentRow Payment(std::string id, std::string appointment, std::string patient,
                           double total = 2500) {
    wire::PaymentRow r;
    // Must come before the next line, which moves `id` away. For "pay-1" the number is "F-pay-1",
    // so different ids also give different payment numbers.
    r.paymentNumber = "F-" + id;
    r.id = std::move(id);
    r.appointmentId = std::move(appointment);
    r.patientId = std::move(patient);
    r.practitionerId = practitioner_;
    r.totalAmount = total;
    r.status = "pending";
    r.insurerClaimStatus = "none";
    r.createdAt = r.issuedAt = "2026-01-01T08:00:00.000Z";
    r.updatedAt = "2026-02-01T08:00:00.000Z";
    return r;
  }
  static wire::PaymentTransactionRow Transaction(std::string id, std::string payment) {
    wire::PaymentTransactionRow t;
    t.id = std::move(id);
    t.paymentId = std::move(payment);
    t.amount = 1500;
    t.paymentMethod = "cash";
    t.paymentDate = "2026-03-01";
    t.isActive = true;
    t.createdAt = "2026-01-01T08:00:00.000Z";
    t.updatedAt = "2026-02-01T08:00:00.000Z";
    return t;
  }
  // A paid visit of `patient`: its appointment, its payment and one step.
  void PaidVisit(const std::string& n, const std::string& patient, double total = 2500) {
    // Parents are stored before the rows that name them: the appointment, its payment, then the
    // step. With n = "3" the ids are a-3, pay-3 and t-3, and the cases rely on this pattern to
    // find the rows.
    Store<kinds::Appointments>(Appointment("a-" + n, patient));
    Store<kinds::Payments>(Payment("pay-" + n, "a-" + n, patient, total));
    Store<kinds::PaymentTransactions>(Transaction("t-" + n, "pay-" + n));
  }

  // The kind's copy stored on this station, as sync writes it.
  template <class Kind>
  void Store(const typename KindTraits<Kind>::Wire& row) {
    // A failing ASSERT returns only from this helper, not from the case that called it, so a
    // failed store is reported here and the case still runs on without its row.
    auto applied = Family<Kind>::ApplyRow(*q_, row, /*adopt=*/true);
    ASSERT_TRUE(applied) << applied.error().message;
  }
  // The station's row of `id` in local-record form.
  template <class Kind>
  Json LocalForm(const std::string& id) {
    // ReadLocal takes a whole wire row as its key, but only the id is filled in here.
    typename KindTraits<Kind>::Wire key{};
    key.id = id;
    auto row = KindTraits<Kind>::ReadLocal(*q_, key);
    EXPECT_TRUE(row) << id;
    // A missing row has already been reported as a failure; the null Json only lets the caller
    // carry on. The form is that of the row at this moment, so a case that needs the station's
    // earlier copy must call this before it stores another one over it.
    return row ? LocalRecordJson(*row) : Json();
  }
  // A conflict row and its uuid.
  std::string Log(std::string_view type, std::string_view id, std::string_view kept_source,
                  const std::optional<Json>& kept, const Json& discarded) {
    // The log call returns only a status, so the uuid is read back from the newest row. That holds
    // as long as nothing else logs a conflict between the two statements.
    EXPECT_TRUE(logConflictWithSnapshot(*q_, type, id, kept_source, kept, discarded));
    return Value("SELECT uuid FROM sync_conflicts ORDER BY id DESC LIMIT 1");
  }
  // A pulled copy that lost to the station's row: kept "local" with the row's snapshot.
  template <class Kind>
  std::string LostPull(const typename KindTraits<Kind>::Wire& cloud) {
    // The row must be stored first, because the kept snapshot is read from the database here. The
    // cloud's copy becomes the discarded one and is not applied to the row.
    const std::string type(KindTraits<Kind>::kKind->entity_type);
    return Log(type, cloud.id, kKeptLocal, LocalForm<Kind>(cloud.id), jsonrec::ToJson(cloud));
  }
  Status Resolve(const std::string& uuid, std::string_view resolution) {
    return ResolveConflict(db_->pool(), clock_, uuid, resolution, employee_);
  }

  // Declared before the queries object, so it is destroyed after it and the pool outlives its
  // user.
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::optional<models::Queries> q_;
  std::string practitioner_, employee_;
  // No test moves this clock, so the stamps that resolutions write can be expected to the
  // millisecond.
  FakeClock clock_{At(kNow)};
};

TEST(CompareFields, AmountsCompareToTheHundredth) {
  struct Case {
    double local, cloud;
    std::vector<std::string> want;
  };
  // 10.001 and 10.002 both read 10.00 and so agree, as do 0 and 0.004 at 0.00, while 10 and 10.5
  // differ and are shown with two decimals. The status is equal on both sides and must not show
  // up.
  for (const auto& c : std::vector<Case>{{10.001, 10.002, {}},
                                         {10, 10.5, {"totalAmount: 10.00 -> 10.50"}},
                                         {0, 0.004, {}}}) {
    SCOPED_TRACE(c.local);
    Json local = {{"totalAmount", c.local}, {"status", "paid"}};
    Json cloud = {{"totalAmount", c.cloud}, {"status", "paid"}};
    // CompareFields returns the unchanged fields too, as the next test shows; actuallyChanged
    // leaves only those whose sides differ.
    EXPECT_EQ(Texts(actuallyChanged(CompareFields(kPaymentFields, local, cloud))), c.want);
  }
}

// With two empty objects each field falls back to its value for a missing key: 0.00 for the
// amount, empty text for the method and the date, a dash for the optional notes and "no" for the
// flag. The list is not filtered, so the whole field table is seen in its order.
TEST(CompareFields, EveryFieldOfTheKindIsListedInOrder) {
  const auto all = CompareFields(kPaymentTransactionFields, Json::object(), Json::object());
  EXPECT_EQ(Texts(all), (std::vector<std::string>{"amount: 0.00 -> 0.00",
                                                   "paymentMethod:  -> ", "paymentDate:  -> ",
                                                   "notes: \u2014 -> \u2014",
                                                   "isActive: no -> no"}));
}

// The readers take the kept source and a snapshot's text, and choose between the local-record form
// and the wire form by the source. `row` and `p` describe the same patient in the two forms, so
// all four readings must give `p`.
TEST(SnapshotReaders, TheFormFollowsTheKeptSource) {
  wire::PatientRow p = ConflictReviewTest::Patient("p-1");
  models::Patient row;
  row.Uuid = "p-1";
  row.FirstName = "Amina";
  row.LastName = "Benali";
  row.PhoneNumber = "0555";
  row.IsActive = 1;
  // The times are copied from `p` because the comparisons below cover the whole row, times
  // included.
  row.CreatedAt = p.createdAt;
  row.UpdatedAt = p.updatedAt;
  const std::string local = LocalRecordJson(row).dump();
  const std::string cloud = jsonrec::ToJson(p).dump();
  // Kept "cloud": the discarded copy is the local row; kept "local": the kept copy is.
  EXPECT_EQ(discardedPatientRow(kKeptCloud, local).value_or(wire::PatientRow{}), p);
  // value_or with an empty row turns a failed reading into an unequal comparison instead of an
  // access to a missing value.
  EXPECT_EQ(keptPatientRow(kKeptLocal, local).value_or(wire::PatientRow{}), p);
  EXPECT_EQ(discardedPatientRow(kKeptLocal, cloud).value_or(wire::PatientRow{}), p);
  EXPECT_EQ(keptPatientRow(kKeptCloud, cloud).value_or(wire::PatientRow{}), p);
  // The wrong form for the source does not read back as the record.
  EXPECT_FALSE(discardedPatientRow(kKeptCloud, R"({"FirstName": 5})"));
  // Each key is spelled as its form expects and holds a number where a name belongs, so it is the
  // type that fails and not an unknown key.
  EXPECT_FALSE(keptPatientRow(kKeptCloud, R"({"firstName": 5})"));
  EXPECT_FALSE(keptPatientRow(kKeptLocal, "not json"));
}

// Each case stores what it needs and returns a conflict as its raw columns, which the loop at the
// end hands to ComputeConflictDiff. The old side of a change is the station's copy and the new
// side the cloud's, whichever of them was kept.
TEST_F(ConflictReviewTest, TheDifferenceOfAConflictsTwoCopies) {
  auto patient = db_->InsertPatient("Amina", "Benali");
  ASSERT_TRUE(patient);
  // Holds the arguments of ComputeConflictDiff. `kept` may be absent or an empty text; the cases
  // below expect both to fall back to the station's row.
  struct Conflict {
    std::string type, id, kept_source;
    std::optional<std::string> kept;
    std::string discarded;
  };
  // An empty `want` and an absent one are different results: with the first the copies were
  // compared and agree, with the second no comparison was possible. Neither is an error.
  struct Case {
    std::string name;
    std::function<Conflict()> make;
    // Absent: no list; "error": the computation fails.
    std::optional<std::vector<std::string>> want;
    bool fails = false;
  };
  // The lambdas run in the loop, not while the table is built, so each one's rows are written just
  // before its own comparison.
  const std::vector<Case> cases = {
      {"a NULL last name here against an empty one in the cloud is no difference",
       [&] {
         // The first name differs on purpose: a list with just that entry proves that the
         // comparison ran and passed over the last name.
         wire::PatientRow mine = Patient("p-null");
         mine.lastName.reset();
         Store<kinds::Patients>(mine);
         wire::PatientRow theirs = Patient("p-null");
         theirs.lastName = "";
         theirs.firstName = "Amine";
         return Conflict{"patients", "p-null", "local", LocalForm<kinds::Patients>("p-null").dump(),
                         jsonrec::ToJson(theirs).dump()};
       },
       std::vector<std::string>{"firstName: Amina -> Amine"}},
      {"kept cloud with its kept copy: the local copy is the old side",
       [&] {
         wire::PatientRow mine = Patient("p-cloud");
         Store<kinds::Patients>(mine);
         // Read before the cloud's copy is stored over the row, or the station's old phone number
         // would be lost. The cloud's copy is dated a day later.
         const std::string local = LocalForm<kinds::Patients>("p-cloud").dump();
         wire::PatientRow theirs = Patient("p-cloud", "2026-02-02T08:00:00.000Z");
         theirs.phoneNumber = "0666";
         Store<kinds::Patients>(theirs);
         return Conflict{"patients", "p-cloud", "cloud", jsonrec::ToJson(theirs).dump(), local};
       },
       std::vector<std::string>{"phoneNumber: 0555 -> 0666"}},
      {"the same pair kept local gives the same sides",
       [&] {
         Store<kinds::Patients>(Patient("p-local"));
         wire::PatientRow theirs = Patient("p-local");
         theirs.phoneNumber = "0666";
         return Conflict{"patients", "p-local", "local",
                         LocalForm<kinds::Patients>("p-local").dump(),
                         jsonrec::ToJson(theirs).dump()};
       },
       std::vector<std::string>{"phoneNumber: 0555 -> 0666"}},
      {"a NULL kept snapshot reads the station's row",
       [&] {
         wire::PatientRow mine = Patient("p-live");
         // 0777 appears in neither the discarded copy nor the defaults, so seeing it on the old
         // side shows that it came from the stored row.
         mine.phoneNumber = "0777";
         Store<kinds::Patients>(mine);
         wire::PatientRow theirs = Patient("p-live");
         theirs.phoneNumber = "0666";
         return Conflict{"patients", "p-live", "local", std::nullopt,
                         jsonrec::ToJson(theirs).dump()};
       },
       std::vector<std::string>{"phoneNumber: 0777 -> 0666"}},
      {"an empty kept snapshot too, kept cloud: the row holds the adopted cloud copy",
       [&] {
         wire::PatientRow theirs = Patient("p-empty");
         theirs.email = "a@b.dz";
         Store<kinds::Patients>(theirs);
         wire::PatientRow mine = Patient("p-empty");
         // The stored row now holds the cloud's copy, so the station's lost copy is built by hand.
         // It has no email, which gives the dash on the old side, and no times, which the expected
         // list shows are not compared.
         models::Patient local;
         local.Uuid = "p-empty";
         local.FirstName = "Amina";
         local.LastName = "Benali";
         local.PhoneNumber = "0555";
         local.IsActive = 1;
         return Conflict{"patients", "p-empty", "cloud", "", LocalRecordJson(local).dump()};
       },
       std::vector<std::string>{"email: \u2014 -> a@b.dz"}},
      {"copies that differ only in fields not compared agree",
       [&] {
         wire::PatientRow mine = Patient("p-same");
         Store<kinds::Patients>(mine);
         // The update time, the age and the relation differ here. The expected result is an empty
         // list, not an absent one.
         wire::PatientRow theirs = Patient("p-same", "2026-02-09T08:00:00.000Z");
         theirs.age = 40;
         theirs.relation = "self";
         return Conflict{"patients", "p-same", "local", LocalForm<kinds::Patients>("p-same").dump(),
                         jsonrec::ToJson(theirs).dump()};
       },
       std::vector<std::string>{}},
      {"an appointment's time, absent here",
       [&] {
         wire::AppointmentRow mine = Appointment("a-1", *patient);
         mine.scheduledAt.reset();
         Store<kinds::Appointments>(mine);
         wire::AppointmentRow theirs = Appointment("a-1", *patient);
         return Conflict{"appointments", "a-1", "local",
                         LocalForm<kinds::Appointments>("a-1").dump(),
                         jsonrec::ToJson(theirs).dump()};
       },
       std::vector<std::string>{"scheduledAt: \u2014 -> 2026-03-02T09:00:00.000Z"}},
      {"a consultation's diagnosis",
       [&] {
         Store<kinds::Consultations>(Consultation("c-1", *patient));
         wire::ConsultationRow theirs = Consultation("c-1", *patient);
         theirs.diagnosis = "bronchitis";
         theirs.isActive = false;  // not compared for consultations
         return Conflict{"consultations", "c-1", "local",
                         LocalForm<kinds::Consultations>("c-1").dump(),
                         jsonrec::ToJson(theirs).dump()};
       },
       std::vector<std::string>{"diagnosis: angina -> bronchitis"}},
      {"payments whose totals round to one hundredth agree",
       [&] {
         // Stores appointment a-1 again, an id that an earlier case also used; only the payment is
         // compared. The totals 10.001 and 10.002 both read 10.00.
         PaidVisit("1", *patient, 10.001);
         return Conflict{"payments", "pay-1", "local", LocalForm<kinds::Payments>("pay-1").dump(),
                         jsonrec::ToJson(Payment("pay-1", "a-1", *patient, 10.002)).dump()};
       },
       std::vector<std::string>{}},
      {"payments of 10 and 10.5",
       [&] {
         PaidVisit("2", *patient, 10);
         // Without a kept snapshot the old side comes from the stored payment. Two fields differ,
         // which also checks that the total is listed before the status.
         wire::PaymentRow theirs = Payment("pay-2", "a-2", *patient, 10.5);
         theirs.status = "paid";
         return Conflict{"payments", "pay-2", "local", std::nullopt, jsonrec::ToJson(theirs).dump()};
       },
       std::vector<std::string>{"totalAmount: 10.00 -> 10.50", "status: pending -> paid"}},
      {"a payment step kept cloud with its kept copy",
       [&] {
         PaidVisit("3", *patient);
         // The cloud's copy is never stored in this case: both sides come from the snapshots, so
         // the row does not matter.
         const std::string mine = LocalForm<kinds::PaymentTransactions>("t-3").dump();
         wire::PaymentTransactionRow theirs = Transaction("t-3", "pay-3");
         theirs.paymentMethod = "card";
         theirs.isActive = false;
         return Conflict{"payment_transactions", "t-3", "cloud", jsonrec::ToJson(theirs).dump(),
                         mine};
       },
       std::vector<std::string>{"paymentMethod: cash -> card", "isActive: yes -> no"}},
      {"a payment step soft-deleted here without a kept snapshot is not compared",
       [&] {
         PaidVisit("4", *patient);
         wire::PaymentTransactionRow gone = Transaction("t-4", "pay-4");
         // The deletion is dated a day after the stored step, so that it is the newer copy when it
         // is applied over it.
         gone.updatedAt = "2026-02-02T08:00:00.000Z";
         gone.deletedAt = gone.updatedAt;
         Store<kinds::PaymentTransactions>(gone);
         return Conflict{"payment_transactions", "t-4", "local", std::nullopt,
                         jsonrec::ToJson(Transaction("t-4", "pay-4")).dump()};
       },
       std::nullopt},
      {"an upload is not compared",
       [&] {
         // No upload is stored and the snapshot holds just an ID. The result is still a success
         // without a list, not an error.
         return Conflict{"uploads", "u-1", "cloud", std::nullopt, R"({"ID":1})"};
       },
       std::nullopt},
      {"a soft-deleted row without a kept snapshot is not compared",
       [&] {
         wire::PatientRow gone = Patient("p-gone");
         gone.deletedAt = "2026-02-03T08:00:00.000Z";
         Store<kinds::Patients>(gone);
         return Conflict{"patients", "p-gone", "local", std::nullopt,
                         jsonrec::ToJson(Patient("p-gone")).dump()};
       },
       std::nullopt},
      {"a record that is not here, without a kept snapshot",
       [&] {
         // Nothing is stored under this id, so there is no station side. That counts as not
         // compared and not as a failure.
         return Conflict{"appointments", "a-none", "local", std::nullopt,
                         jsonrec::ToJson(Appointment("a-none", *patient)).dump()};
       },
       std::nullopt},
      {"a discarded snapshot that does not decode",
       [&] {
         // The patient is stored so that the station's side can be read. The failure can then only
         // come from the discarded copy, whose id is a number.
         Store<kinds::Patients>(Patient("p-bad"));
         return Conflict{"patients", "p-bad", "local", std::nullopt, R"({"id": 7})"};
       },
       std::nullopt, /*fails=*/true},
      {"a kept snapshot that does not decode",
       [&] {
         // A kept snapshot that is present but unreadable is an error. It is not treated like a
         // missing one, which for a record that is not here would give no list at all.
         return Conflict{"appointments", "a-bad", "local", R"({"Status": {"String": 1}})",
                         jsonrec::ToJson(Appointment("a-bad", *patient)).dump()};
       },
       std::nullopt, /*fails=*/true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows must exist before the comparison, which may read the station's row.
    const Conflict conflict = c.make();
    auto diff = ComputeConflictDiff(*q_, conflict.type, conflict.id, conflict.kept_source,
                                    conflict.kept, conflict.discarded);
    if (c.fails) {
      EXPECT_FALSE(diff);
      // A failed result has no list to look at, so the checks below are skipped for it.
      continue;
    }
    ASSERT_TRUE(diff) << diff.error().message;
    // Stops the test when only one of the two is present, so the double dereference below, through
    // the result and then the optional, has a value.
    ASSERT_EQ(diff->has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(Texts(**diff), *c.want);
    }
  }
}

// Each case sets up its rows and open conflicts, and the loop at the end resolves the last one
// returned and then runs the case's check. Conflicts that `make` logs but does not return stay
// open, and several cases use this to see what another open conflict does to a flag.
TEST_F(ConflictReviewTest, ResolutionsAndTheFlagsTheyLeave) {
  auto patient = db_->InsertPatient("Amina", "Benali");
  ASSERT_TRUE(patient);
  const std::string p = *patient;
  struct Case {
    std::string name;
    // Makes the rows and returns the conflicts to resolve, in order; the last one's
    // outcome is `error` (empty: resolved).
    std::function<std::vector<std::string>()> make;
    std::string resolution;
    std::string error;  // empty: resolved, unless `fails`
    std::function<void(const std::string& last)> check;
    bool fails = false;  // refused with a text of another layer (a decoder's)
  };
  // In SQL, joining text with a NULL gives NULL, so a conflict that is still open reads "NULL"
  // here. The cases for refused resolutions rely on this.
  auto resolved = [&](const std::string& uuid) {
    return Value(fmt::format("SELECT resolution || ' by ' || resolved_by FROM sync_conflicts "
                             "WHERE uuid = '{}'",
                             uuid));
  };
  const std::vector<Case> cases = {
      {"keep_mine on a conflict kept local changes no record and clears the flag",
       [&] {
         Store<kinds::Patients>(Patient("p-1"));
         // Set by hand so that the 0 expected afterwards is a change made by the resolution.
         EXPECT_TRUE(models::SetPatientConflictFlag(db_->pool(), "p-1"));
         wire::PatientRow theirs = Patient("p-1");
         theirs.phoneNumber = "0666";
         return std::vector<std::string>{LostPull<kinds::Patients>(theirs)};
       },
       "keep_mine", "",
       [&](const std::string& last) {
         EXPECT_EQ(resolved(last), "keep_mine by " + employee_);
         // The update time is read along with the number: an unchanged stamp shows that the row
         // was not rewritten with equal values.
         EXPECT_EQ(Column("patients", "phone_number || ' ' || updated_at", "p-1"),
                   "0555 2026-02-01T08:00:00.000Z");
         EXPECT_EQ(Column("patients", "has_unresolved_conflict", "p-1"), "0");
       }},
      {"a patient with two open conflicts keeps its flag after the first and loses it after "
       "the second",
       [&] {
         Store<kinds::Patients>(Patient("p-2"));
         EXPECT_TRUE(models::SetPatientConflictFlag(db_->pool(), "p-2"));
         // Two different phone numbers make two separate conflicts on one patient, both logged
         // before either is resolved.
         wire::PatientRow a = Patient("p-2"), b = Patient("p-2");
         a.phoneNumber = "0666";
         b.phoneNumber = "0777";
         std::string first = LostPull<kinds::Patients>(a);
         std::string second = LostPull<kinds::Patients>(b);
         // The first resolution happens during setup, so the flag can be checked while the second
         // conflict is still open.
         EXPECT_TRUE(Resolve(first, "keep_mine"));
         EXPECT_EQ(Column("patients", "has_unresolved_conflict", "p-2"), "1");
         return std::vector<std::string>{second};
       },
       "keep_mine", "",
       [&](const std::string&) {
         EXPECT_EQ(Column("patients", "has_unresolved_conflict", "p-2"), "0");
       }},
      {"keep_theirs on an appointment kept local writes the cloud's copy stamped now",
       [&] {
         Store<kinds::Appointments>(Appointment("a-1", p));
         EXPECT_TRUE(models::SetAppointmentConflictFlag(db_->pool(), "a-1"));
         wire::AppointmentRow theirs = Appointment("a-1", p);
         // The station's row is stamped in February, before the clock, so the write-back can take
         // the clock's time as its stamp.
         theirs.status = "cancelled";
         return std::vector<std::string>{LostPull<kinds::Appointments>(theirs)};
       },
       "keep_theirs", "",
       [&](const std::string&) {
         EXPECT_EQ(Column("appointments", "status || ' ' || updated_at", "a-1"),
                   "cancelled " + std::string(kNow));
         EXPECT_EQ(Column("appointments", "has_unresolved_conflict", "a-1"), "0");
       }},
      {"the cloud's copy wins over a station copy dated ahead of the clock",
       [&] {
         // An hour ahead of the clock. A write-back stamped 10:00 would be older than the row it
         // must replace, so the expected stamp is one millisecond past the row's: 11:00:00.000
         // becomes 11:00:00.001.
         Store<kinds::Appointments>(Appointment("a-2", p, "2026-03-01T11:00:00.000Z"));
         wire::AppointmentRow theirs = Appointment("a-2", p);
         theirs.status = "completed";
         return std::vector<std::string>{LostPull<kinds::Appointments>(theirs)};
       },
       "keep_theirs", "",
       [&](const std::string&) {
         EXPECT_EQ(Column("appointments", "status || ' ' || updated_at", "a-2"),
                   "completed 2026-03-01T11:00:00.001Z");
       }},
      {"keep_mine on a conflict kept cloud writes the station's copy back after the kept one",
       [&] {
         Store<kinds::Patients>(Patient("p-3"));
         // Taken before the cloud's copy replaces the row; it is the discarded snapshot that
         // keep_mine has to bring back.
         const Json mine = LocalForm<kinds::Patients>("p-3");
         // Half an hour ahead of the clock, so the station's copy written back is stamped
         // 10:30:00.001, just after the copy it replaces.
         wire::PatientRow theirs = Patient("p-3", "2026-03-01T10:30:00.000Z");
         theirs.phoneNumber = "0666";
         Store<kinds::Patients>(theirs);
         return std::vector<std::string>{
             Log("patients", "p-3", kKeptCloud, jsonrec::ToJson(theirs), mine)};
       },
       "keep_mine", "",
       [&](const std::string&) {
         EXPECT_EQ(Column("patients", "phone_number || ' ' || updated_at", "p-3"),
                   "0555 2026-03-01T10:30:00.001Z");
       }},
      {"a consultation resolved while its patient has another open: the patient stays "
       "flagged",
       [&] {
         Store<kinds::Consultations>(Consultation("c-1", p));
         Store<kinds::Consultations>(Consultation("c-2", p));
         // Called with the consultation and its patient; the check below reads the flag on both
         // records.
         EXPECT_TRUE(flagConsultationConflict(*q_, "c-1", p));
         EXPECT_TRUE(flagConsultationConflict(*q_, "c-2", p));
         wire::ConsultationRow a = Consultation("c-1", p), b = Consultation("c-2", p);
         a.plan = "rest";
         b.plan = "rest";
         // Logged but not returned, so it stays open. It is the reason why c-2 and the patient are
         // still flagged after c-1 is resolved.
         LostPull<kinds::Consultations>(b);
         return std::vector<std::string>{LostPull<kinds::Consultations>(a)};
       },
       "keep_mine", "",
       [&](const std::string&) {
         EXPECT_EQ(Column("consultations", "has_unresolved_conflict", "c-1"), "0");
         EXPECT_EQ(Column("consultations", "has_unresolved_conflict", "c-2"), "1");
         EXPECT_EQ(Column("patients", "has_unresolved_conflict", p), "1");
       }},
      {"an appointment with two open conflicts loses its flag with either",
       [&] {
         Store<kinds::Appointments>(Appointment("a-3", p));
         EXPECT_TRUE(models::SetAppointmentConflictFlag(db_->pool(), "a-3"));
         wire::AppointmentRow a = Appointment("a-3", p), b = Appointment("a-3", p);
         a.notes = "one";
         b.notes = "two";
         // This conflict stays open, yet the check expects the flag to be gone: an appointment's
         // flag does not wait for its other conflicts, unlike a patient's.
         LostPull<kinds::Appointments>(a);
         return std::vector<std::string>{LostPull<kinds::Appointments>(b)};
       },
       "keep_mine", "",
       [&](const std::string&) {
         EXPECT_EQ(Column("appointments", "has_unresolved_conflict", "a-3"), "0");
       }},
      {"a payment step resolved as its payment's last open conflict clears the payment's flag",
       [&] {
         PaidVisit("1", p);
         // The flag sits on the payment although the conflict is on its step, so the resolution
         // has to go from the step to the payment to clear it.
         EXPECT_TRUE(models::SetPaymentConflictFlag(db_->pool(), "pay-1"));
         wire::PaymentTransactionRow theirs = Transaction("t-1", "pay-1");
         theirs.amount = 2000;
         return std::vector<std::string>{LostPull<kinds::PaymentTransactions>(theirs)};
       },
       "keep_theirs", "",
       [&](const std::string&) {
         // SQLite writes a real number as text with a decimal part, hence 2000.0 for the step that
         // was stored with 1500.
         EXPECT_EQ(Column("payment_transactions", "amount || ' ' || updated_at", "t-1"),
                   "2000.0 " + std::string(kNow));
         EXPECT_EQ(Column("payments", "has_unresolved_conflict", "pay-1"), "0");
       }},
      {"a payment keeps its flag while one of its steps has an open conflict",
       [&] {
         PaidVisit("2", p);
         EXPECT_TRUE(models::SetPaymentConflictFlag(db_->pool(), "pay-2"));
         wire::PaymentTransactionRow step = Transaction("t-2", "pay-2");
         step.notes = "late";
         // The step's conflict is logged first and left open. Resolving the payment's own conflict
         // must therefore leave the payment flagged.
         LostPull<kinds::PaymentTransactions>(step);
         wire::PaymentRow theirs = Payment("pay-2", "a-2", p);
         theirs.notes = "discount asked";
         return std::vector<std::string>{LostPull<kinds::Payments>(theirs)};
       },
       "keep_mine", "",
       [&](const std::string&) {
         EXPECT_EQ(Column("payments", "has_unresolved_conflict", "pay-2"), "1");
       }},
      {"a resolution is compared exactly",
       [&] {
         Store<kinds::Patients>(Patient("p-4"));
         // The two copies are equal; only the spelling of the resolution matters here. The refusal
         // must also leave the conflict open.
         return std::vector<std::string>{LostPull<kinds::Patients>(Patient("p-4"))};
       },
       "Keep_Mine", "unknown resolution \"Keep_Mine\"",
       [&](const std::string& last) { EXPECT_EQ(resolved(last), "NULL"); }},
      {"a conflict resolved twice",
       [&] {
         Store<kinds::Patients>(Patient("p-5"));
         std::string c = LostPull<kinds::Patients>(Patient("p-5"));
         // The second attempt asks for the other resolution, so the check can tell that the first
         // one was not overwritten.
         EXPECT_TRUE(Resolve(c, "keep_mine"));
         return std::vector<std::string>{c};
       },
       "keep_theirs", "this conflict was already resolved",
       [&](const std::string& last) { EXPECT_EQ(resolved(last), "keep_mine by " + employee_); }},
      {"an unknown conflict", [&] { return std::vector<std::string>{"no-such-conflict"}; },
       "keep_mine", std::string(kNoRowsText), [](const std::string&) {}},
      {"keep_theirs on an upload kept cloud only closes it",
       [&] {
         // keep_theirs picks the copy that was kept already, so nothing has to be written and a
         // kind without a write-back can still be closed.
         return std::vector<std::string>{
             Log("uploads", "u-1", kKeptCloud, std::nullopt, Json{{"ID", 1}})};
       },
       "keep_theirs", "",
       [&](const std::string& last) { EXPECT_EQ(resolved(last), "keep_theirs by " + employee_); }},
      {"keep_mine on an upload kept cloud needs a write-back no kind offers",
       [&] {
         // The same conflict with the other choice: the station's copy is the discarded one and
         // would have to be written back, so the resolution is refused and the conflict stays
         // open.
         return std::vector<std::string>{
             Log("uploads", "u-2", kKeptCloud, std::nullopt, Json{{"ID", 1}})};
       },
       "keep_mine", "resolving a \"uploads\" conflict isn't supported yet",
       [&](const std::string& last) { EXPECT_EQ(resolved(last), "NULL"); }},
      {"a copy the row application does not write leaves the conflict open",
       [&] {
         // A stored time that does not read but sorts after every stamp the resolution
         // can give.
         Store<kinds::Appointments>(Appointment("a-4", p));
         // The flag is set in the same statement, so the check can show that the failed write left
         // the status, the flag and the conflict as they were.
         EXPECT_TRUE(db_->Exec("UPDATE appointments SET updated_at = '2999-99-99T00:00:00.000Z', "
                               "has_unresolved_conflict = 1 WHERE uuid = 'a-4'"));
         wire::AppointmentRow theirs = Appointment("a-4", p);
         theirs.status = "cancelled";
         return std::vector<std::string>{LostPull<kinds::Appointments>(theirs)};
       },
       "keep_theirs", "the chosen copy could not be written",
       [&](const std::string& last) {
         EXPECT_EQ(resolved(last), "NULL");
         EXPECT_EQ(Column("appointments", "status || ' ' || has_unresolved_conflict", "a-4"),
                   "scheduled 1");
       }},
      {"a losing copy that does not decode leaves the conflict open",
       [&] {
         // The id is a number, so the discarded copy cannot be read as a patient. The message is
         // the decoder's own, so only the refusal is checked.
         return std::vector<std::string>{
             Log("patients", "p-6", kKeptLocal, std::nullopt, Json{{"id", 6}})};
       },
       "keep_theirs", "", [&](const std::string& last) { EXPECT_EQ(resolved(last), "NULL"); },
       /*fails=*/true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto conflicts = c.make();
    ASSERT_FALSE(conflicts.empty());
    Status st = Resolve(conflicts.back(), c.resolution);
    // Tested before the error text, because a case that fails this way leaves `error` empty and
    // would otherwise be taken for one that must succeed.
    if (c.fails) {
      EXPECT_FALSE(st);
    } else if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().message;
    } else {
      // Ends the test if the resolution succeeded, since there is no error message to read in that
      // case.
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message, c.error);
    }
    // Runs after refusals too, where it checks that nothing was changed.
    c.check(conflicts.back());
  }
}

// Two threads resolve the same conflict through the same pool. One must succeed, the other must be
// told that it was already resolved, and the appointment must be written once.
TEST_F(ConflictReviewTest, TwoResolutionsOfOneConflictAtOnceResolveItOnce) {
  auto patient = db_->InsertPatient("Amina", "Benali");
  ASSERT_TRUE(patient);
  Store<kinds::Appointments>(Appointment("a-1", *patient));
  wire::AppointmentRow theirs = Appointment("a-1", *patient);
  theirs.status = "cancelled";
  const std::string conflict = LostPull<kinds::Appointments>(theirs);
  // The trigger is created after the setup, so the first store is not counted. It fires whenever
  // an UPDATE sets the status, even to the value it already has, so a second write of "cancelled"
  // would be seen although the row looks the same.
  ASSERT_TRUE(db_->Exec("CREATE TABLE appointment_writes (n INTEGER);"
                        "CREATE TRIGGER count_appointment_writes AFTER UPDATE OF status ON appointments "
                        "BEGIN INSERT INTO appointment_writes VALUES (1); END"));

  // Sized up front: the threads write through references to the elements, which would dangle if
  // the vector grew.
  std::vector<Status> outcomes(2, Ok());
  {
    // A jthread joins in its destructor, so the end of this block waits for both threads and the
    // outcomes can be read afterwards without a lock.
    std::vector<std::jthread> threads;
    for (auto& out : outcomes) {
      // The captured `out` refers to the vector's element and not to the loop variable, so each
      // thread writes its own slot.
      threads.emplace_back([&] { out = Resolve(conflict, "keep_theirs"); });
    }
  }
  const int resolved = static_cast<int>(outcomes[0].has_value()) + (outcomes[1].has_value());
  EXPECT_EQ(resolved, 1);
  for (const auto& out : outcomes) {
    if (!out) {
      // The losing thread must get the ordinary refusal; a database lock error would fail here.
      EXPECT_EQ(out.error().message, "this conflict was already resolved");
    }
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM appointment_writes"), "1");
  EXPECT_EQ(Column("appointments", "status", "a-1"), "cancelled");
}

}  // namespace
}  // namespace norvessa::sync
