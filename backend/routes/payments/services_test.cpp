/*
 * Checks how a clinic visit is turned into a bill: the split between patient, insurer and
 * mutuelle, the payment status, and the numbering of payments. The first two tests call the pure
 * functions on tables of centime amounts. The others arrange rows in a test database, create a
 * payment through the service, change the visit, discount or convention, ask for a rebuild or a
 * new status, and read the stored rows back. They share the fixture's database, clock and default
 * appointment, so order matters: what is enrolled and billed before the creation decides the first
 * bill, and later changes reach it through a rebuild.
 */
#include "routes/payments/services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <thread>

#include "core/base/log.h"
#include "core/base/money.h"
#include "core/base/testing/scoped_tz.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"
#include "routes/payments/broadcast.h"
#include "routes/payments/test_fixture.h"

namespace norvessa::routes::payments {
namespace {

// Casts the parsed instant to the duration of TimePoint so that it can be handed to the test
// clock. The instants used below fall on whole seconds, so the cast loses nothing.
TimePoint At(std::string_view instant) {
  auto t = helpers::ParseISOTimestamp(instant);
  EXPECT_TRUE(t) << instant;
  return std::chrono::time_point_cast<TimePoint::duration>(*t);
}

// A line with a service stands for a catalogue act, one without for a custom charge. The split
// compares ServiceUuid with the linked set, so this optional decides whether a linked convention
// can cover the line.
models::VisitService Line(std::optional<double> price, std::optional<std::string> service = {}) {
  models::VisitService s;
  s.Uuid = helpers::GenerateUUID();
  s.Name = "line";
  s.Category = service ? "visite" : "autre";
  s.UnitPrice = price;
  s.ServiceUuid = std::move(service);
  return s;
}

// The mode and value are taken unchecked on purpose of the table below, which needs negative,
// missing and unknown terms to show that they cover nothing.
models::Convention Conv(std::string payer, std::string mode, std::optional<double> value) {
  models::Convention c;
  c.Uuid = helpers::GenerateUUID();
  c.Name = "conv";
  c.PayerType = std::move(payer);
  c.CoverageMode = std::move(mode);
  c.CoverageValue = value;
  return c;
}

// ---- the split of a bill, in centimes ----

TEST(ApplyConventionTest, SplitsTheBillInCentimes) {
  const std::string s1 = "svc-1";
  const std::string s2 = "svc-2";
  // Line prices and a fixed coverage value are in currency units, while the surcharge and the
  // expected amounts are in centimes: a price of 1000 is expected as 100000. covered_by holds one
  // entry per line, in the order of the lines.
  struct Case {
    const char* name;
    std::vector<models::VisitService> lines;
    std::optional<models::Convention> convention;
    std::set<std::string> linked;
    std::int64_t surcharge;
    std::int64_t subtotal, total, patient, insurer, mutuelle;
    std::vector<std::string> covered_by;
  };
  // With 80 % on a linked line of 1000, the insurer owes 80000 and the patient 20000 plus the
  // unlinked 50000, so 70000. A fixed 2000 would be 200000 but is held to the 100000 that is
  // covered. An empty linked set covers every line. A convention that yields 0 still names its
  // payer in covered_by. For 33.33 % of 10000 the payer gets 3333 and the patient the remainder,
  // 6667. The surcharge raises the total but not the subtotal: 100000 - 80000 + 5000 leaves the
  // patient 25000.
  const Case cases[] = {
      {"no convention",
       {Line(1000, s1), Line(500)},
       std::nullopt,
       {},
       0,
       100000 + 50000,
       150000,
       150000,
       0,
       0,
       {"patient", "patient"}},
      {"80 % of the covered lines",
       {Line(1000, s1), Line(500, s2)},
       Conv("cnas", "percentage", 80),
       {s1},
       0,
       150000,
       150000,
       70000,
       80000,
       0,
       {"insurer", "patient"}},
      {"fixed amount held to the covered lines",
       {Line(1000, s1), Line(500, s2)},
       Conv("casnos", "fixed_amount", 2000),
       {s1},
       0,
       150000,
       150000,
       50000,
       100000,
       0,
       {"insurer", "patient"}},
      {"negative value covers nothing",
       {Line(1000, s1)},
       Conv("cnas", "percentage", -20),
       {},
       0,
       100000,
       100000,
       100000,
       0,
       0,
       {"insurer"}},
      {"no value covers nothing",
       {Line(1000, s1)},
       Conv("cnas", "fixed_amount", std::nullopt),
       {},
       0,
       100000,
       100000,
       100000,
       0,
       0,
       {"insurer"}},
      {"unknown mode covers nothing",
       {Line(1000, s1)},
       Conv("entreprise", "per_visit", 50),
       {},
       0,
       100000,
       100000,
       100000,
       0,
       0,
       {"insurer"}},
      {"a listing convention never covers a custom charge",
       {Line(1000, s1), Line(300)},
       Conv("entreprise", "percentage", 100),
       {s1},
       0,
       130000,
       130000,
       30000,
       100000,
       0,
       {"insurer", "patient"}},
      {"a convention without links covers custom charges",
       {Line(1000, s1), Line(300)},
       Conv("custom", "percentage", 50),
       {},
       0,
       130000,
       130000,
       65000,
       65000,
       0,
       {"insurer", "insurer"}},
      {"mutuelle",
       {Line(1000, s1)},
       Conv("mutuelle", "percentage", 30),
       {},
       0,
       100000,
       100000,
       70000,
       0,
       30000,
       {"mutuelle"}},
      {"33.33 % of 100.00 rounds once, shares add up",
       {Line(100, s1)},
       Conv("cnas", "percentage", 33.33),
       {},
       0,
       10000,
       10000,
       6667,
       3333,
       0,
       {"insurer"}},
      {"a line without a price counts 0",
       {Line(std::nullopt, s1), Line(0.1), Line(0.2)},
       std::nullopt,
       {},
       0,
       30,
       30,
       30,
       0,
       0,
       {"patient", "patient", "patient"}},
      {"the surcharge is the patient's",
       {Line(1000, s1)},
       Conv("cnas", "percentage", 80),
       {},
       5000,
       100000,
       105000,
       25000,
       80000,
       0,
       {"insurer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConventionTotals t = applyConvention(c.lines, c.convention, c.linked, c.surcharge);
    EXPECT_EQ(t.subtotal, c.subtotal);
    EXPECT_EQ(t.total, c.total);
    EXPECT_EQ(t.patient_share, c.patient);
    EXPECT_EQ(t.insurer_share, c.insurer);
    EXPECT_EQ(t.mutuelle_share, c.mutuelle);
    EXPECT_EQ(t.covered_by, c.covered_by);
    // No centime may be lost or invented by rounding, and the surcharge is part of the sum: 25000
    // + 80000 + 0 = 105000 in the last case.
    EXPECT_EQ(t.patient_share + t.insurer_share + t.mutuelle_share, t.total);
  }
}

// The amounts are centimes, so one centime short, 99999 of 100000, is still partial. With a share
// of 0 the status does not become paid: nothing collected is pending and 5000 collected is
// partial. A negative balance counts as nothing collected.
TEST(StatusForTest, PaidNeedsAPositiveShareReached) {
  struct Case {
    std::int64_t collected, share;
    std::string_view want;
  } cases[] = {
      {0, 0, "pending"},          {5000, 0, "partial"},     {100000, 100000, "paid"},
      {99999, 100000, "partial"}, {120000, 100000, "paid"}, {0, 100000, "pending"},
      {-100, 100000, "pending"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusFor(c.collected, c.share), c.want);
}

// ---- the service on a database ----

class PaymentServiceTest : public testing::PaymentServiceFixture {
 public:
  // The uuid is bound once and used for both uuid and slug, which gives each service a distinct
  // slug without the caller having to choose one.
  std::string CatalogueService(std::string name, double price) {
    std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO services (uuid, slug, name, category, price) "
                             "VALUES (?1, ?1, ?2, 'visite', ?3)",
                             uuid, name, price));
    return uuid;
  }
  // Adds a line to the visit, not to its bill. A payment that already exists keeps its own line
  // items until RegeneratePaymentLineItems runs. Without an appointment argument the line goes to
  // the fixture's default visit.
  models::VisitService AddLine(std::string name, std::optional<double> price,
                               std::optional<std::string> service = {},
                               std::optional<std::string> appointment = {}) {
    models::UpsertVisitServiceParams p;
    p.Uuid = helpers::GenerateUUID();
    p.AppointmentUuid = appointment.value_or(appointment_);
    p.ServiceUuid = std::move(service);
    p.Name = std::move(name);
    p.Category = p.ServiceUuid ? "visite" : "autre";
    p.UnitPrice = price;
    auto q = Q();
    return Must(q.UpsertVisitService(p));
  }
  // Inserts through SQL so that a test can choose created_at, which decides between several
  // conventions of one fund. The services in linked limit the coverage to those lines; with none,
  // custom charges are covered too. The name is built from the payer, which is what the read tests
  // expect back, for example "Convention mutuelle".
  std::string Convention(std::string payer, std::string mode, std::optional<double> value,
                         std::vector<std::string> linked = {},
                         std::string created_at = "2026-01-01T00:00:00.000Z") {
    std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO conventions (uuid, name, payer_type, coverage_mode, "
                             "coverage_value, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                             uuid, "Convention " + payer, payer, mode, value, created_at));
    for (const auto& s : linked) {
      EXPECT_TRUE(models::Exec(db_->pool(),
                               "INSERT INTO convention_services (uuid, convention_uuid, "
                               "service_uuid) VALUES (?, ?, ?)",
                               helpers::GenerateUUID(), uuid, s));
    }
    return uuid;
  }
  // created_at has no default because the newest active enrolment wins, so each test must place
  // its enrolments in time. Passing 0 for active keeps the row but takes it out of the choice.
  void Enrol(const std::string& convention, std::string created_at, int active = 1) {
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO patient_convention_enrollments (uuid, patient_uuid, "
                             "convention_uuid, is_active, created_at) VALUES (?, ?, ?, ?, ?)",
                             helpers::GenerateUUID(), patient_, convention,
                             static_cast<std::int64_t>(active), created_at));
  }
  // Writes the transaction and nothing else. The status stored on the payment stays behind until
  // RecomputePaymentStatus is called, and the stale-status test relies on that gap. A negative
  // amount records a reversal.
  void Collect(const std::string& payment, double amount) {
    models::UpsertPaymentTransactionParams p{
        helpers::GenerateUUID(), payment, amount, "cash", "2026-03-05", std::nullopt};
    auto q = Q();
    Must(q.UpsertPaymentTransaction(p));
  }
  // For calls that are expected to succeed. Tests that expect a refusal, and those that run in
  // threads, call the service directly so that they can look at the error.
  models::Payment Ensure(std::optional<std::string> appointment = {}) {
    return Must(service_->EnsurePaymentForAppointment(appointment.value_or(appointment_), patient_,
                                                      practitioner_, std::nullopt, actor_));
  }
  // Reads the stored row again, because a Payment obtained earlier is a copy that does not follow
  // later rebuilds or status changes.
  models::Payment Reload(const std::string& uuid) {
    auto q = Q();
    return Must(q.GetPaymentByUUID(uuid));
  }
  std::vector<models::PaymentLineItem> Lines(const std::string& payment) {
    auto q = Q();
    return Must(q.ListPaymentLineItems(payment));
  }
  // The newest revision comes first: after two rebuilds, index 0 is the one written by the second.
  std::vector<models::PaymentRevision> Revisions(const std::string& payment) {
    auto q = Q();
    return Must(q.ListPaymentRevisions(payment));
  }
  std::int64_t Count(std::string_view sql) {
    return Must(models::QueryOne<std::int64_t>(db_->pool(), sql));
  }
};

TEST_F(PaymentServiceTest, AVisitWithoutServicesGetsAnEmptyPendingBill) {
  models::Payment p = Ensure();
  // The number is 98, the year, then a counter padded to seven digits: 98, 2026, 0000001. The year
  // agrees with the fixture's clock, which CreatedAt shows as 5 March 2026.
  EXPECT_EQ(p.PaymentNumber, "9820260000001");
  EXPECT_EQ(p.Status, "pending");
  EXPECT_EQ(p.CreatedAt, "2026-03-05T09:00:00.000Z");
  EXPECT_FALSE(p.ConventionUuid);
  EXPECT_EQ(p.SubtotalAmount, 0);
  EXPECT_EQ(p.TotalAmount, 0);
  EXPECT_TRUE(Lines(p.Uuid).empty());
  EXPECT_TRUE(Revisions(p.Uuid).empty());
  // Creating a payment also writes one audit row, even when the bill is empty.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'create' "
                  "AND entity_type = 'payment'"),
            1);
}

TEST_F(PaymentServiceTest, CreationBillsTheVisitUnderTheEnrolledConvention) {
  const std::string consult = CatalogueService("Consultation", 1000);
  AddLine("Consultation", 1000, consult);
  AddLine("Pansement", 500);
  // Only the consultation is linked, so the custom charge added above stays with the patient
  // although the patient is enrolled.
  const std::string conv = Convention("mutuelle", "percentage", 80, {consult});
  Enrol(conv, "2026-01-02T00:00:00.000Z");

  models::Payment p = Ensure();
  EXPECT_EQ(p.ConventionUuid, conv);
  EXPECT_EQ(p.SubtotalAmount, 1500);
  EXPECT_EQ(p.TotalAmount, 1500);
  // 80 % of the linked 1000 is 800; the patient keeps the other 200 plus the unlinked 500, so 700.
  // The payment row holds these in currency units, unlike the centimes of applyConvention. The
  // payer type puts the 800 in the mutuelle column and leaves the insurer column at 0.
  EXPECT_EQ(p.MutuelleShareAmount, 800);
  EXPECT_EQ(p.InsurerShareAmount, 0);
  EXPECT_EQ(p.PatientShareAmount, 700);
  auto lines = Lines(p.Uuid);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Label, "Consultation");
  EXPECT_EQ(lines[0].CoveredBy, "mutuelle");
  EXPECT_EQ(lines[1].CoveredBy, "patient");
  EXPECT_EQ(lines[1].Quantity, 1);
  EXPECT_EQ(lines[1].LineTotal, 500);
  EXPECT_TRUE(Revisions(p.Uuid).empty()) << "a first bill has no revision";

  // A second call returns the payment as it is.
  AddLine("Radio", 2000);
  // The new line of 2000 is on the visit but must not slip into the bill here, or the subtotal
  // would be 3500. Callers can therefore repeat the call without altering an existing bill.
  models::Payment again = Ensure();
  EXPECT_EQ(again.Uuid, p.Uuid);
  EXPECT_EQ(again.SubtotalAmount, 1500);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), 1);
}

TEST_F(PaymentServiceTest, TheConventionAtCreation) {
  struct Case {
    const char* name;
    // Writes the rows of the case and returns the convention expected on the payment, or nullopt
    // for none. It returns the value because the uuids are generated while the rows are inserted,
    // so the table cannot hold them.
    std::function<std::optional<std::string>(PaymentServiceTest&)> arrange;
  };
  const Case cases[] = {
      {"newest active enrolment",
       [](PaymentServiceTest& t) -> std::optional<std::string> {
         std::string older = t.Convention("mutuelle", "percentage", 10);
         std::string newer = t.Convention("entreprise", "percentage", 20);
         t.Enrol(older, "2026-01-01T00:00:00.000Z");
         t.Enrol(newer, "2026-02-01T00:00:00.000Z");
         // This enrolment has the latest date but is inactive, so it would win if the choice
         // looked at dates alone.
         t.Enrol(t.Convention("custom", "percentage", 30), "2026-03-01T00:00:00.000Z", 0);
         return newer;
       }},
      {"an enrolment whose convention was deleted is passed over",
       [](PaymentServiceTest& t) -> std::optional<std::string> {
         std::string live = t.Convention("mutuelle", "percentage", 10);
         std::string gone = t.Convention("entreprise", "percentage", 20);
         t.Enrol(live, "2026-01-01T00:00:00.000Z");
         t.Enrol(gone, "2026-02-01T00:00:00.000Z");
         // The convention is soft-deleted while its enrolment stays active and newest. The choice
         // must fall back to the older enrolment instead of stopping at the dead one or giving no
         // convention.
         EXPECT_TRUE(
             t.db_->Exec("UPDATE conventions SET deleted_at = '2026-03-01T00:00:00.000Z' "
                         "WHERE uuid = '" +
                         gone + "'"));
         return live;
       }},
      {"an insured patient takes the oldest active convention of the fund",
       [](PaymentServiceTest& t) -> std::optional<std::string> {
         // No enrolment is written in this case, so the convention has to come from the patient's
         // insurance type.
         EXPECT_TRUE(t.db_->Exec("UPDATE patients SET insurance_type = 'cnas'"));
         t.Convention("cnas", "percentage", 80, {}, "2025-01-01T00:00:00.000Z");  // deleted below
         // This is the oldest one still alive: the January row is older but soft-deleted below,
         // and the September row is newer. Its 80 % against September's 70 % plays no part in the
         // choice.
         std::string oldest =
             t.Convention("cnas", "percentage", 80, {}, "2025-06-01T00:00:00.000Z");
         t.Convention("cnas", "percentage", 70, {}, "2025-09-01T00:00:00.000Z");
         EXPECT_TRUE(
             t.db_->Exec("UPDATE conventions SET deleted_at = created_at "
                         "WHERE created_at = '2025-01-01T00:00:00.000Z'"));
         return oldest;
       }},
      {"an insurance type other than the two funds gives none",
       [](PaymentServiceTest& t) -> std::optional<std::string> {
         // The match is case-sensitive: 'CNAS' does not find the 'cnas' convention inserted on the
         // next line, and the payment is made without a convention rather than refused.
         EXPECT_TRUE(t.db_->Exec("UPDATE patients SET insurance_type = 'CNAS'"));
         t.Convention("cnas", "percentage", 80);
         return std::nullopt;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh fixture. The default visit has a single payment, and a second Ensure
    // would return the one from the case before, with its old convention.
    TearDown();
    SetUp();
    // The rows must be in place before Ensure, since the convention is chosen when the payment is
    // created.
    std::optional<std::string> want = c.arrange(*this);
    EXPECT_EQ(Ensure().ConventionUuid, want);
  }
}

TEST_F(PaymentServiceTest, AFailedFirstBillLeavesNoPayment) {
  AddLine("Consultation", 1000);
  // The trigger makes the insert of a line item fail, which breaks the creation partway. Payment,
  // lines and audit row must stand or fall together, otherwise a payment without its lines would
  // remain and later calls would return it as it is.
  ASSERT_TRUE(
      db_->Exec("CREATE TRIGGER no_lines BEFORE INSERT ON payment_line_items "
                "BEGIN SELECT RAISE(ABORT, 'line refused'); END"));
  auto got = service_->EnsurePaymentForAppointment(appointment_, patient_, practitioner_,
                                                   std::nullopt, actor_);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message.find("line refused"), std::string::npos) << got.error().message;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs"), 0);

  // Once the fault is gone the visit is billed, with the first number of the year.
  ASSERT_TRUE(db_->Exec("DROP TRIGGER no_lines"));
  models::Payment p = Ensure();
  // The failed attempt used up no number: the counter still starts at 1, so a rollback leaves no
  // gap.
  EXPECT_EQ(p.PaymentNumber, "9820260000001");
  EXPECT_EQ(p.SubtotalAmount, 1000);
}

TEST_F(PaymentServiceTest, AFailedEnrolmentReadFailsTheCreation) {
  // Renaming the table turns the read into an error, which is different from finding no enrolment.
  // The creation must fail here, because treating the error as "no convention" would bill the
  // patient for everything.
  ASSERT_TRUE(db_->Exec("ALTER TABLE patient_convention_enrollments RENAME TO hidden"));
  auto got = service_->EnsurePaymentForAppointment(appointment_, patient_, practitioner_,
                                                   std::nullopt, actor_);
  EXPECT_FALSE(got);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), 0);
}

TEST_F(PaymentServiceTest, ASoftDeletedPaymentStillHoldsItsAppointment) {
  models::Payment p = Ensure();
  auto q = Q();
  // The deleted row stays in the table and keeps its claim on the appointment. A new creation
  // neither returns it nor replaces it, but ends in a constraint error.
  Must(q.SoftDeletePayment(p.Uuid));
  auto got = service_->EnsurePaymentForAppointment(appointment_, patient_, practitioner_,
                                                   std::nullopt, actor_);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::kConstraint);
}

TEST_F(PaymentServiceTest, TheDiscountComesOffThePatientShareAtEveryRebuild) {
  const std::string consult = CatalogueService("Consultation", 1000);
  AddLine("Consultation", 1000, consult);
  AddLine("Radio", 500);
  const std::string conv = Convention("cnas", "percentage", 80, {consult});
  Enrol(conv, "2026-01-01T00:00:00.000Z");
  models::Payment p = Ensure();
  ASSERT_EQ(p.PatientShareAmount, 700);

  // The steps build on one another, and each rebuild starts again from the full share. First, 700
  // - 200 = 500 and 1500 - 200 = 1300. Then the extra 300 lifts the full share to 1000, giving 800
  // and a total of 1600; taking the discount from the already reduced 500 would give 600. Last,
  // 5000 exceeds the share of 1000, so the patient owes 0 and the total is the insurer's 800.
  struct Step {
    const char* name;
    double discount;
    std::optional<double> add_line;
    double share, total;
  } steps[] = {
      {"200 off 700", 200, std::nullopt, 500, 1300},
      {"a later line is billed and the discount taken again", 200, 300, 800, 1600},
      {"a discount above the share leaves 0", 5000, std::nullopt, 0, 800},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    auto q = Q();
    // The discount must be stored before the rebuild, which gets no amount as an argument and
    // takes it from the payment.
    Must(q.UpdatePaymentDiscount(
        {s.discount, "fidelity", actor_, "2026-03-05T09:00:00.000Z", p.Uuid}));
    if (s.add_line) AddLine("Extra", *s.add_line);
    ASSERT_TRUE(service_->RegeneratePaymentLineItems(appointment_, std::nullopt,
                                                     kReasonDiscountChanged, actor_));
    models::Payment now = Reload(p.Uuid);
    EXPECT_EQ(now.PatientShareAmount, s.share);
    EXPECT_EQ(now.TotalAmount, s.total);
    // The discount does not touch the insurer's part: it stays at 80 % of the linked 1000 in each
    // step, also when the discount is larger than the patient's share.
    EXPECT_EQ(now.InsurerShareAmount, 800);
    // The stored discount keeps the amount that was given, 5000 in the last step, although only
    // 1000 could be taken off.
    EXPECT_EQ(now.DiscountAmount, s.discount);
    EXPECT_EQ(now.ConventionUuid, conv);
  }
}

TEST_F(PaymentServiceTest, ARebuildSnapshotsTheBillAsItStood) {
  models::VisitService line = AddLine("Consultation", 1500);
  models::Payment p = Ensure();
  // Read before the rebuild, because the ids and uuids in the expected snapshot are those of the
  // old lines, which are gone from the list afterwards.
  auto before = Lines(p.Uuid);
  ASSERT_EQ(before.size(), 1u);

  AddLine("Radio", 500);
  ASSERT_TRUE(service_->RegeneratePaymentLineItems(appointment_, std::nullopt,
                                                   kReasonVisitServicesChanged, actor_));
  auto revisions = Revisions(p.Uuid);
  ASSERT_EQ(revisions.size(), 1u);
  const auto& r = revisions[0];
  EXPECT_EQ(r.Reason, "visit_services_changed");
  EXPECT_EQ(r.TriggeredByEmployeeUuid, actor_);
  // The text is compared exactly, so key order and number format count: amounts print as 1500.0
  // and the quantity as 1. The doubled braces are fmt's escape for a single one. Only the old line
  // appears, since the snapshot is taken before the new one is billed.
  EXPECT_EQ(r.LineItemsSnapshot,
            fmt::format(R"([{{"id":{},"uuid":"{}","paymentUuid":"{}","visitServiceUuid":"{}",)"
                        R"("label":"Consultation","category":"autre","unitPrice":1500.0,)"
                        R"("quantity":1,"lineTotal":1500.0,"coveredBy":"patient"}}])",
                        before[0].ID, before[0].Uuid, p.Uuid, line.Uuid));
  // The revision carries the old amounts next to the old lines, while the payment itself moves on
  // to 2000.
  EXPECT_EQ(r.SubtotalAmount, 1500);
  EXPECT_EQ(r.TotalAmount, 1500);
  EXPECT_EQ(r.PatientShareAmount, 1500);

  auto after = Lines(p.Uuid);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[0].Uuid, before[0].Uuid) << "lines are replaced, not updated";
  // The replaced line is soft-deleted and its row remains.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_line_items WHERE deleted_at IS NOT NULL"), 1);
  EXPECT_EQ(Reload(p.Uuid).SubtotalAmount, 2000);

  // Without an actor the revision names nobody.
  ASSERT_TRUE(service_->RegeneratePaymentLineItems(appointment_, std::nullopt,
                                                   kReasonVisitServicesChanged, ""));
  // An empty actor is stored as null and not as an empty string. Index 0 is the revision of this
  // second rebuild; the first one names the actor.
  EXPECT_FALSE(Revisions(p.Uuid)[0].TriggeredByEmployeeUuid);
}

TEST_F(PaymentServiceTest, ABillWithNoLinesButASubtotalSnapshotsAnEmptyList) {
  models::Payment p = Ensure();
  // The subtotal is forced by SQL because a visit without services gives 0. A non-zero subtotal is
  // enough for the rebuild to keep a revision, and its snapshot is then an empty JSON array rather
  // than null.
  ASSERT_TRUE(db_->Exec("UPDATE payments SET subtotal_amount = 100"));
  ASSERT_TRUE(service_->RegeneratePaymentLineItems(appointment_, std::nullopt,
                                                   kReasonVisitServicesChanged, actor_));
  auto revisions = Revisions(p.Uuid);
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].LineItemsSnapshot, "[]");
  EXPECT_EQ(revisions[0].SubtotalAmount, 100);
}

TEST_F(PaymentServiceTest, RebuildingWithoutAPaymentWritesNothing) {
  AddLine("Consultation", 1000);
  // A missing payment is a success with no effect, so visit changes can trigger a rebuild before
  // there is a bill. Creating one is left to EnsurePaymentForAppointment.
  EXPECT_TRUE(service_->RegeneratePaymentLineItems(appointment_, std::nullopt,
                                                   kReasonVisitServicesChanged, actor_));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_line_items"), 0);
}

TEST_F(PaymentServiceTest, ATerminalPaymentIsRefusedUnchanged) {
  AddLine("Consultation", 1000);
  models::Payment p = Ensure();
  // Both rounds use the same payment. The visit gains another 500 line in each, so by the second
  // round a rebuild that went through would show a subtotal of 2000 instead of 1000.
  for (const char* status : {"cancelled", "refunded"}) {
    SCOPED_TRACE(status);
    ASSERT_TRUE(db_->Exec(fmt::format("UPDATE payments SET status = '{}'", status)));
    // Read after the status is forced, so that comparing UpdatedAt covers the refused call alone.
    models::Payment before = Reload(p.Uuid);
    AddLine("Radio", 500);
    auto st = service_->RegeneratePaymentLineItems(appointment_, std::nullopt,
                                                   kReasonVisitServicesChanged, actor_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message,
              fmt::format("this payment is {} and can no longer be changed", status));
    models::Payment after = Reload(p.Uuid);
    EXPECT_EQ(after.UpdatedAt, before.UpdatedAt);
    EXPECT_EQ(after.SubtotalAmount, 1000);
    EXPECT_EQ(Lines(p.Uuid).size(), 1u);
    EXPECT_TRUE(Revisions(p.Uuid).empty());
    // The status stays what the terminal step made it.
    ASSERT_TRUE(service_->RecomputePaymentStatus(p.Uuid));
    // The recompute succeeds but leaves the status alone. With nothing collected on a share of
    // 1000, the ordinary rule would have put it back to pending.
    EXPECT_EQ(Reload(p.Uuid).Status, status);
  }
}

TEST_F(PaymentServiceTest, ARetiredConventionKeepsItsTermsOnTheBillsMadeWithIt) {
  AddLine("Consultation", 1000);
  // No services are linked, so the custom charges of this visit are covered: 60 % of 1000 is 600.
  const std::string conv = Convention("entreprise", "percentage", 60);
  Enrol(conv, "2026-01-01T00:00:00.000Z");
  models::Payment p = Ensure();
  ASSERT_EQ(p.InsurerShareAmount, 600);
  ASSERT_TRUE(db_->Exec("UPDATE conventions SET deleted_at = '2026-03-05T10:00:00.000Z'"));

  AddLine("Radio", 500);
  // The convention argument has three meanings: nullopt keeps the one on the payment, a uuid
  // switches to that one, and an empty string removes it. Keeping works even though the convention
  // has been deleted since.
  ASSERT_TRUE(service_->RegeneratePaymentLineItems(appointment_, std::nullopt,
                                                   kReasonVisitServicesChanged, actor_));
  models::Payment now = Reload(p.Uuid);
  EXPECT_EQ(now.ConventionUuid, conv);
  // The retired terms also apply to the line added afterwards: 60 % of 1500 is 900, leaving 600 to
  // the patient.
  EXPECT_EQ(now.InsurerShareAmount, 900);
  EXPECT_EQ(now.PatientShareAmount, 600);
  auto read = service_->GetPaymentByUUID(p.Uuid);
  ASSERT_TRUE(read.success);
  EXPECT_EQ(read.data.convention_name, "Convention entreprise");

  // Brought anew, a retired convention is refused and the bill stays as it was.
  const std::string other = Convention("mutuelle", "percentage", 50);
  ASSERT_TRUE(
      db_->Exec("UPDATE conventions SET deleted_at = created_at WHERE uuid = '" + other + "'"));
  auto st =
      service_->RegeneratePaymentLineItems(appointment_, other, kReasonConventionChanged, actor_);
  ASSERT_FALSE(st);
  // The refusal is reported as "no rows", as if the convention did not exist. Only a convention
  // already on the bill may be used after its deletion.
  EXPECT_TRUE(IsNoRows(st.error()));
  EXPECT_EQ(Reload(p.Uuid).ConventionUuid, conv);

  // An empty convention removes it.
  ASSERT_TRUE(service_->RegeneratePaymentLineItems(appointment_, std::string(),
                                                   kReasonConventionChanged, actor_));
  now = Reload(p.Uuid);
  EXPECT_FALSE(now.ConventionUuid);
  EXPECT_EQ(now.PatientShareAmount, 1500);
}

// The status rule, in centimes, and the stale-status list agree case by case.
TEST_F(PaymentServiceTest, StatusFollowsTheCollectedCentimesAndTheStaleListAgrees) {
  // The shares and collected amounts are doubles, as stored. Added as floats, 0.70 + 0.10 falls
  // just below 0.80, but in centimes 70 + 10 is exactly 80. In the same way 999.999 rounds to
  // 100000 and pays the share, while 999.99 is 99999 and does not.
  struct Case {
    const char* name;
    double share;
    std::vector<double> collected;
    const char* want;
  } cases[] = {
      {"0.10 + 0.20 pays 0.30", 0.30, {0.10, 0.20}, "paid"},
      {"0.70 + 0.10 pays 0.80, whose float sum falls short", 0.80, {0.70, 0.10}, "paid"},
      {"999.999 pays 1000", 1000, {999.999}, "paid"},
      {"999.99 is partial", 1000, {999.99}, "partial"},
      {"exactly the share", 1000, {400, 600}, "paid"},
      {"more than the share", 1000, {1200}, "paid"},
      {"a step and its reversal", 1000, {100, -100}, "pending"},
      {"nothing collected", 1000, {}, "pending"},
      {"share 0, nothing collected", 0, {}, "pending"},
      {"share 0, 50 collected", 0, {50}, "partial"},
  };
  // Holds pointers into the cases array, which lives until the end of the test.
  std::vector<std::pair<std::string, const Case*>> payments;
  for (const auto& c : cases) {
    // Each case gets a visit of its own, because a visit has one payment.
    std::string appointment = Must(db_->InsertAppointment(patient_, practitioner_));
    models::Payment p = Ensure(appointment);
    // These visits have no lines, so their share would be 0. Setting it by SQL leaves the stored
    // status at pending, which the comparison with the stale list depends on.
    ASSERT_TRUE(models::Exec(db_->pool(),
                             "UPDATE payments SET patient_share_amount = ? WHERE uuid = ?", c.share,
                             p.Uuid));
    for (double amount : c.collected) Collect(p.Uuid, amount);
    payments.emplace_back(p.Uuid, &c);
  }
  // A terminal payment is never stale.
  std::string terminal_appointment = Must(db_->InsertAppointment(patient_, practitioner_));
  // Ten collected on a share of 0 would count as partial, so only the cancelled status can keep
  // this payment off the list.
  models::Payment terminal = Ensure(terminal_appointment);
  Collect(terminal.Uuid, 10);
  ASSERT_TRUE(
      db_->Exec("UPDATE payments SET status = 'cancelled' WHERE uuid = '" + terminal.Uuid + "'"));

  auto q = Q();
  auto stale = Must(q.ListPaymentsWithStaleStatus());
  std::map<std::string, models::ListPaymentsWithStaleStatusRow> listed;
  for (auto& row : stale) listed[row.Uuid] = row;
  EXPECT_FALSE(listed.contains(terminal.Uuid));
  for (const auto& [uuid, c] : payments) {
    SCOPED_TRACE(c->name);
    // Every payment is stored "pending": listed exactly when the rule says otherwise.
    ASSERT_EQ(listed.contains(uuid), std::string_view(c->want) != "pending");
    if (listed.contains(uuid)) {
      EXPECT_EQ(listed[uuid].ExpectedStatus, c->want);
      EXPECT_EQ(listed[uuid].CurrentStatus, "pending");
      EXPECT_EQ(listed[uuid].PatientName, "Benali Amina");
    }
    ASSERT_TRUE(service_->RecomputePaymentStatus(uuid));
    models::Payment now = Reload(uuid);
    EXPECT_EQ(now.Status, c->want);
    std::int64_t sum = 0;
    // Each amount is rounded to centimes before it is added, the same way the status rule has to
    // count. A step of 100 and its reversal give 10000 - 10000 = 0.
    for (double amount : c->collected) sum += ToCentimes(amount);
    EXPECT_EQ(ToCentimes(now.AmountPaid), sum);
  }
  // Once each listed payment has been recomputed, the list must be empty. An entry left over would
  // mean that the query and the service disagree on the rule.
  EXPECT_TRUE(Must(q.ListPaymentsWithStaleStatus()).empty());
}

TEST_F(PaymentServiceTest, ReadingAPayment) {
  const std::string conv = Convention("mutuelle", "percentage", 50);
  Enrol(conv, "2026-01-01T00:00:00.000Z");
  ASSERT_TRUE(db_->Exec("UPDATE patients SET phone_number = '0550123456'"));
  AddLine("Consultation", 1000);
  models::Payment p = Ensure();

  auto by_uuid = service_->GetPaymentByUUID(p.Uuid);
  ASSERT_TRUE(by_uuid.success) << by_uuid.error;
  EXPECT_EQ(by_uuid.message, "Payment retrieved successfully");
  // The checks go through the JSON form because the key names and the absence of unset fields are
  // part of what a client receives.
  Json j = by_uuid.data;
  EXPECT_EQ(j["patientName"], "Benali Amina");
  EXPECT_EQ(j["patientPhone"], "0550123456");
  EXPECT_EQ(j["practitionerName"], "Dr Haddad");
  EXPECT_EQ(j["conventionName"], "Convention mutuelle");
  EXPECT_EQ(j["mutuelleShareAmount"], 500.0);
  EXPECT_EQ(j["hasUnresolvedConflict"], false);
  // Optional fields without a value are left out of the object altogether, not sent as null.
  for (const char* absent :
       {"consultationUuid", "insurerClaimReference", "notes", "cancelledAt", "cancelReason",
        "discountReason", "discountedByEmployeeUuid", "discountedAt"}) {
    EXPECT_FALSE(j.contains(absent)) << absent;
  }
  ASSERT_EQ(j["lineItems"].size(), 1u);
  EXPECT_EQ(j["lineItems"][0]["coveredBy"], "mutuelle");

  auto by_appointment = service_->GetPaymentByAppointmentUUID(appointment_);
  ASSERT_TRUE(by_appointment.success);
  EXPECT_EQ(by_appointment.data.uuid, p.Uuid);

  // Both lookups must answer alike for an unknown uuid: a failed response with a message and an
  // error text, not an empty payment.
  for (auto missing : {service_->GetPaymentByUUID(helpers::GenerateUUID()),
                       service_->GetPaymentByAppointmentUUID(helpers::GenerateUUID())}) {
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.message, "Not found");
    EXPECT_EQ(missing.error, "not found");
  }

  // Unreadable lines fail the read rather than show an empty bill.
  ASSERT_TRUE(db_->Exec("ALTER TABLE payment_line_items RENAME TO hidden_lines"));
  // The payment row itself can still be read, so this shows that an error on the lines alone fails
  // the whole response.
  auto broken = service_->GetPaymentByUUID(p.Uuid);
  EXPECT_FALSE(broken.success);
  EXPECT_EQ(broken.message, "Failed to load the payment");
  EXPECT_FALSE(broken.error.empty());
}

TEST_F(PaymentServiceTest, TheAnnouncementIsTheWholeReloadedPayment) {
  AddLine("Consultation", 1000);
  models::Payment p = Ensure();
  broadcast::testing::RecordingBroadcaster hub;
  BroadcastPayment(hub, *service_, p.Uuid);
  BroadcastPaymentForAppointment(hub, *service_, appointment_);
  // Unknown ids are announced by nothing at all, neither an empty event nor an error, so the four
  // calls leave two events.
  BroadcastPayment(hub, *service_, helpers::GenerateUUID());
  BroadcastPaymentForAppointment(hub, *service_, helpers::GenerateUUID());
  auto events = hub.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.Entity, "payment");
    EXPECT_EQ(e.Operation, "upsert");
    EXPECT_EQ(e.UUID, p.Uuid);
    // The helpers receive ids only, so number and lines in the event come from a fresh read
    // through the service.
    EXPECT_EQ(e.Data["paymentNumber"], p.PaymentNumber);
    EXPECT_EQ(e.Data["lineItems"].size(), 1u);
  }
}

// ---- numbers and creation under concurrency, on the file database ----

TEST_F(PaymentServiceTest, TwoCreationsOfOneVisitMakeOnePayment) {
  AddLine("Consultation", 1000);
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Each thread writes to its own element of a vector that is not resized, so no lock is needed.
    // A failure stores its message in place of the uuid and shows up in the comparison below. The
    // index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      auto p = service_->EnsurePaymentForAppointment(appointment_, patient_, practitioner_,
                                                     std::nullopt, actor_);
      got[i] = p ? p->Uuid : p.error().message;
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  // The counts are needed besides the equal uuids: eight identical error messages would also
  // compare equal. A single line item shows that the first bill was not written twice.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_line_items"), 1);
}

TEST_F(PaymentServiceTest, NumbersAreUniqueAcrossThreadsAndTheLocalNewYear) {
  // Algiers is one hour ahead of UTC, so for the last hour of the UTC year the local date is
  // already 1 January. The test pins the zone so that the result does not depend on the machine.
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  // 23:30 on 31 December in Algiers.
  clock_->Set(At("2025-12-31T22:30:00.000Z"));
  std::vector<std::string> appointments;
  // The twelve visits are inserted before any thread starts, six for each side of the new year, so
  // the threads compete on creating payments alone.
  for (int i = 0; i < 12; ++i) {
    appointments.push_back(Must(db_->InsertAppointment(patient_, practitioner_)));
  }
  std::vector<std::string> numbers(appointments.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      auto p = service_->EnsurePaymentForAppointment(appointments[i], patient_, practitioner_,
                                                     std::nullopt, actor_);
      numbers[i] = p ? p->PaymentNumber : p.error().message;
    });
  }
  // The first batch has to finish before the clock moves, or a late creation would take its number
  // from the new year.
  for (auto& t : threads) t.join();
  // The joined threads must be removed, because the vector is used again and joining a thread
  // twice throws.
  threads.clear();

  // 00:30 on 1 January in Algiers, still 31 December in UTC.
  clock_->Set(At("2025-12-31T23:30:00.000Z"));
  for (std::size_t i = 6; i < appointments.size(); ++i) {
    threads.emplace_back([&, i] {
      auto p = service_->EnsurePaymentForAppointment(appointments[i], patient_, practitioner_,
                                                     std::nullopt, actor_);
      numbers[i] = p ? p->PaymentNumber : p.error().message;
    });
  }
  for (auto& t : threads) t.join();

  // Which thread gets which number is left open, so the numbers are compared as sets. A duplicate
  // would shrink a set below six and fail the comparison, and so would a gap or an error message.
  std::set<std::string> old_year(numbers.begin(), numbers.begin() + 6);
  std::set<std::string> new_year(numbers.begin() + 6, numbers.end());
  std::set<std::string> want_old, want_new;
  // The counter starts again with the local year: both years run from 1 to 6, for example
  // 9820250000001 and 9820260000001. Were the year taken from UTC, the second batch would carry on
  // as 9820250000007.
  for (int i = 1; i <= 6; ++i) {
    want_old.insert(fmt::format("982025{:07}", i));
    want_new.insert(fmt::format("982026{:07}", i));
  }
  EXPECT_EQ(old_year, want_old);
  EXPECT_EQ(new_year, want_new);
}

}  // namespace
}  // namespace norvessa::routes::payments
