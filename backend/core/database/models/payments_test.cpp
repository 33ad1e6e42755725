// Statements of payments, visit services, services and conventions whose behaviour the
// payment service does not show by itself.

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::models {
namespace {

class PaymentStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    Sql("INSERT INTO patients (uuid, first_name, last_name, phone_number) "
        "VALUES ('pa', 'Amina', 'Benali', '0550111222'), ('pb', 'Karim', 'Saadi', '0661000000')");
    Sql("INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr Haddad')");
    Sql("INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid) VALUES "
        "('a1', 'pa', 'dr'), ('a2', 'pb', 'dr'), ('a3', 'pa', 'dr'), ('a4', 'pa', 'dr')");
  }
  void TearDown() override {
    db_.reset();
    log::SetSink(prev_);
  }
  void Sql(const std::string& sql) { ASSERT_TRUE(db_->Exec(sql)) << sql; }
  Queries Q() { return Queries(db_->pool()); }

  Payment Create(std::string uuid, std::string appointment, std::string patient,
                 std::string created_at) {
    CreatePaymentParams p;
    p.Uuid = uuid;
    p.PaymentNumber = "n-" + uuid;
    p.AppointmentUuid = std::move(appointment);
    p.PatientUuid = std::move(patient);
    p.PractitionerUuid = "dr";
    p.Status = "pending";
    p.CreatedAt = std::move(created_at);
    auto q = Q();
    auto got = q.CreatePayment(p);
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : Payment{};
  }
  PaymentTransaction Step(std::string uuid, std::string payment, double amount,
                          std::string method = "cash", std::string day = "2026-03-05") {
    auto q = Q();
    auto got = q.UpsertPaymentTransaction({uuid, payment, amount, method, day, std::nullopt});
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : PaymentTransaction{};
  }

  log::Sink prev_;
  std::unique_ptr<database::testing::TestDatabase> db_;
};

TEST_F(PaymentStatementsTest, ANewPaymentTakesItsDefaultsAndItsCreationTime) {
  Payment p = Create("p1", "a1", "pa", "2026-03-05T09:00:00.000Z");
  EXPECT_EQ(p.CreatedAt, "2026-03-05T09:00:00.000Z");
  EXPECT_EQ(p.UpdatedAt, "2026-03-05T09:00:00.000Z");
  EXPECT_EQ(p.InsurerClaimStatus, "not_submitted");
  EXPECT_EQ(p.AmountPaid, 0);
  EXPECT_EQ(p.HasUnresolvedConflict, 0);
  EXPECT_FALSE(p.CancelledAt);

  // The appointment stays taken once the payment is soft-deleted.
  auto q = Q();
  ASSERT_TRUE(q.SoftDeletePayment("p1"));
  EXPECT_TRUE(IsNoRows(q.GetPaymentByAppointment("a1").error()));
  CreatePaymentParams again;
  again.Uuid = "p1b";
  again.PaymentNumber = "n-p1b";
  again.AppointmentUuid = "a1";
  again.PatientUuid = "pa";
  again.PractitionerUuid = "dr";
  again.Status = "pending";
  again.CreatedAt = "2026-03-05T10:00:00.000Z";
  auto dup = q.CreatePayment(again);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind, ErrorKind::kConstraint);
}

TEST_F(PaymentStatementsTest, TheYearCountCoversItsInstantsAndSoftDeletedPayments) {
  Create("p1", "a1", "pa", "2025-12-31T22:59:59.999Z");
  Create("p2", "a2", "pb", "2025-12-31T23:00:00.000Z");
  Create("p3", "a3", "pa", "2026-06-01T00:00:00.000Z");
  auto q = Q();
  ASSERT_TRUE(q.SoftDeletePayment("p3"));
  struct Case {
    const char* start;
    const char* end;
    std::int64_t want;
  } cases[] = {
      {"2025-12-31T23:00:00.000Z", "2026-12-31T23:00:00.000Z", 2},
      {"2024-12-31T23:00:00.000Z", "2025-12-31T23:00:00.000Z", 1},
      {"2027-01-01T00:00:00.000Z", "2028-01-01T00:00:00.000Z", 0},
  };
  for (const auto& c : cases) {
    auto n = q.CountPaymentsInYear({c.start, c.end});
    ASSERT_TRUE(n) << n.error().message;
    EXPECT_EQ(*n, c.want) << c.start;
  }
}

TEST_F(PaymentStatementsTest, ListingFiltersByInstantsAndSearchText) {
  Create("p1", "a1", "pa", "2026-03-31T23:59:59.999Z");
  Create("p2", "a2", "pb", "2026-04-01T00:00:00.000Z");
  Create("p3", "a3", "pa", "2026-03-01T08:00:00.000Z");
  auto q = Q();
  ASSERT_TRUE(q.SoftDeletePayment("p3"));
  struct Case {
    const char* name;
    std::string uuid, patient, from, to, search;
    std::int64_t offset, limit;
    std::vector<std::string> want;
  } cases[] = {
      {"everything live, newest first", "", "", "", "", "", 0, 10, {"p2", "p1"}},
      {"from included, to excluded",
       "",
       "",
       "2026-03-01T00:00:00.000Z",
       "2026-04-01T00:00:00.000Z",
       "",
       0,
       10,
       {"p1"}},
      {"from alone", "", "", "2026-04-01T00:00:00.000Z", "", "", 0, 10, {"p2"}},
      {"to alone", "", "", "", "2026-04-01T00:00:00.001Z", "", 0, 10, {"p2", "p1"}},
      {"name inside", "", "", "", "", "Saad", 0, 10, {"p2"}},
      {"phone inside", "", "", "", "", "0111", 0, 10, {"p1"}},
      {"patient", "", "pa", "", "", "", 0, 10, {"p1"}},
      {"uuid", "p2", "", "", "", "", 0, 10, {"p2"}},
      {"paged", "", "", "", "", "", 1, 1, {"p1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListPaymentsParams list{c.uuid, c.patient, "", "", c.from, c.to, "", c.offset, c.limit, "", 0};
    SetPatientListSearch(list, c.search);
    auto rows = q.ListPayments(list);
    ASSERT_TRUE(rows) << rows.error().message;
    std::vector<std::string> got;
    for (const auto& r : *rows) got.push_back(r.payment.Uuid);
    EXPECT_EQ(got, c.want);
    if (c.uuid.empty() && c.offset == 0) {
      CountPaymentsParams count{c.patient, "", "", c.from, c.to, "", "", 0};
      SetPatientListSearch(count, c.search);
      EXPECT_EQ(*q.CountPayments(count),
                static_cast<std::int64_t>(c.want.size()));
    }
  }
  auto rows = q.ListPayments({"p1", "", "", "", "", "", "", 0, 1, "", 0});
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ((*rows)[0].PatientName, "Benali Amina");
  EXPECT_EQ((*rows)[0].PatientPhone, "0550111222");
  EXPECT_EQ((*rows)[0].PractitionerName, "Dr Haddad");
}

// Rows arrive by sync with foreign keys unchecked: a payment whose practitioner row is
// missing is still counted, so it must also be listed, or the pages never reach the total.
TEST(PaymentListingTest, APaymentWithoutItsPractitionerRowIsCountedAndListed) {
  auto prev = log::SetSink([](std::string_view) {});
  auto made = database::testing::TestDatabase::Create(/*apply_schema=*/true, /*max_connections=*/1);
  ASSERT_TRUE(made) << made.error().message;
  auto& db = **made;
  ASSERT_TRUE(db.Exec("PRAGMA foreign_keys = OFF"));
  ASSERT_TRUE(
      db.Exec("INSERT INTO patients (uuid, first_name, last_name) VALUES ('pa', 'Amina', 'Benali');"
              "INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr Haddad');"
              "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid) VALUES "
              "('a1', 'pa', 'dr'), ('a2', 'pa', 'gone');"
              "INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
              "practitioner_uuid, status, created_at) VALUES "
              "('p1', 'n1', 'a1', 'pa', 'dr', 'pending', '2026-03-05T09:00:00.000Z'),"
              "('p2', 'n2', 'a2', 'pa', 'gone', 'pending', '2026-03-05T10:00:00.000Z')"));
  Queries q(db.pool());
  EXPECT_EQ(*q.CountPayments({}), 2);
  auto rows = q.ListPayments({"", "", "", "", "", "", "", 0, 10, "", 0});
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].payment.Uuid, "p2");
  EXPECT_EQ((*rows)[0].PractitionerName, std::nullopt);
  EXPECT_EQ((*rows)[1].PractitionerName, "Dr Haddad");
  made->reset();
  log::SetSink(prev);
}

TEST_F(PaymentStatementsTest, AReversedStepCollectsNothingAndIsNoLongerReversible) {
  Create("p1", "a1", "pa", "2026-03-05T09:00:00.000Z");
  Step("s1", "p1", 100);
  auto q = Q();
  auto rev = q.CreateTransactionReversal(
      {"r1", "p1", -100, "cash", "2026-03-05", "Reversal of payment step s1", "s1"});
  ASSERT_TRUE(rev) << rev.error().message;
  EXPECT_EQ(*q.SumPaymentTransactions("p1"), 0);
  EXPECT_TRUE(q.ListReversableTransactions("p1")->empty());
  EXPECT_TRUE(*q.IsTransactionReversed(std::string("s1")));
  EXPECT_EQ(q.GetReversalTransaction(std::string("s1"))->Uuid, "r1");
  auto totals = q.GetPaymentTotals({"2026-03-05", "2026-03-05"});
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->PaymentCount, 2);
  EXPECT_EQ(totals->Total, 0);

  // Removing the reversal makes the step reversible again.
  ASSERT_TRUE(q.SoftDeletePaymentTransaction("r1"));
  EXPECT_FALSE(*q.IsTransactionReversed(std::string("s1")));
  ASSERT_EQ(q.ListReversableTransactions("p1")->size(), 1u);
  EXPECT_EQ(*q.SumPaymentTransactions("p1"), 10000);
  // A second reversal of one uuid is refused by the table.
  EXPECT_FALSE(q.CreateTransactionReversal(
      {"r1", "p1", -100, "cash", "2026-03-05", std::nullopt, std::string("s1")}));
}

TEST_F(PaymentStatementsTest, TotalsAddCentimesPerMethodAndLeaveTerminalPaymentsOut) {
  Create("p1", "a1", "pa", "2026-03-05T09:00:00.000Z");
  Create("p2", "a2", "pb", "2026-03-05T09:00:00.000Z");
  Create("p3", "a3", "pa", "2026-03-05T09:00:00.000Z");
  Step("s1", "p1", 0.1, "cash");
  Step("s2", "p1", 0.2, "cash");
  Step("s3", "p1", 50, "card", "2026-03-04");
  Step("s4", "p2", 70, "tiers_payant");
  Step("s5", "p3", 999, "cheque");
  auto q = Q();
  ASSERT_TRUE(q.SetPaymentTerminal({"cancelled", 0, std::string("visit cancelled"), "p3"}));
  ASSERT_TRUE(q.SoftDeletePayment("p2"));  // deleted but not terminal: still counted
  auto t = q.GetPaymentTotals({"2026-03-05", "2026-03-05"});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->PaymentCount, 3);
  EXPECT_EQ(t->Total, 70.3);
  EXPECT_EQ(t->CashTotal, 0.3);
  EXPECT_EQ(t->CardTotal, 0);
  EXPECT_EQ(t->TiersPayantTotal, 70);
  EXPECT_EQ(t->ChequeTotal, 0);
  auto none = q.GetPaymentTotals({"2027-01-01", "2027-01-31"});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->PaymentCount, 0);
  EXPECT_EQ(none->Total, 0);
}

TEST_F(PaymentStatementsTest, ATerminalTransitionHappensOnce) {
  Create("p1", "a1", "pa", "2026-03-05T09:00:00.000Z");
  auto q = Q();
  auto first = q.SetPaymentTerminal({"cancelled", 0, std::string("first"), "p1"});
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->CancelledAt);
  auto second = q.SetPaymentTerminal({"refunded", 10, std::string("second"), "p1"});
  ASSERT_FALSE(second);
  EXPECT_TRUE(IsNoRows(second.error()));
  auto now = q.GetPaymentByUUID("p1");
  EXPECT_EQ(now->Status, "cancelled");
  EXPECT_EQ(now->CancelReason, "first");
  EXPECT_EQ(now->CancelledAt, first->CancelledAt);
}

TEST_F(PaymentStatementsTest, RewritingADeletedStepKeepsItDeleted) {
  Create("p1", "a1", "pa", "2026-03-05T09:00:00.000Z");
  Step("s1", "p1", 100);
  auto q = Q();
  ASSERT_TRUE(q.SoftDeletePaymentTransaction("s1"));
  auto again = q.UpsertPaymentTransaction({"s1", "p1", 250, "card", "2026-03-06", "edited"});
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->Amount, 250);
  EXPECT_EQ(again->PaymentMethod, "card");
  EXPECT_EQ(again->IsActive, 0);
  EXPECT_TRUE(again->DeletedAt);
  EXPECT_EQ(*q.SumPaymentTransactions("p1"), 0);
  EXPECT_TRUE(q.SoftDeletePaymentLineItems("p1")) << "no line is no error";
}

TEST_F(PaymentStatementsTest, VisitServicesAndTheCatalogueReadTheirRows) {
  Sql("INSERT INTO services (uuid, slug, name, category, price, is_manual) VALUES "
      "('sv-img', 'img', 'Echographie', 'imagerie', 3000, 1), "
      "('sv-oth', 'oth', 'Certificat', 'autre', 500, 0), "
      "('sv-odd', 'odd', 'Abonnement', 'zzz', 100, 0), "
      "('sv-vis', 'vis', 'Consultation', 'visite', 1500, 0)");
  auto q = Q();
  auto all = q.ListServices({"", "", 0, 0, "", 0, 10});
  ASSERT_TRUE(all);
  std::vector<std::string> order;
  for (const auto& s : *all) order.push_back(s.Uuid);
  EXPECT_EQ(order, (std::vector<std::string>{"sv-vis", "sv-img", "sv-odd", "sv-oth"}));
  auto manual = q.ListServices({"", "imagerie", 1, 0, "", 0, 10});
  ASSERT_TRUE(manual && manual->size() == 1);

  ASSERT_TRUE(q.UpsertVisitService({"v1", "a1", std::string("sv-vis"), "Consultation", "visite",
                                    1500.0, std::nullopt, std::nullopt}));
  ASSERT_TRUE(q.UpsertVisitService({"v2", "a1", std::nullopt, "Pansement", "autre", std::nullopt,
                                    std::string("Pansement"), std::string("urgent")}));
  EXPECT_FALSE(q.UpsertVisitService(
      {"v1", "a1", std::nullopt, "Again", "autre", 1.0, std::nullopt, std::nullopt}))
      << "an existing uuid is refused";
  EXPECT_EQ(*q.GetVisitServicesTotal("a1"), 1500);
  EXPECT_EQ(*q.GetVisitServicesTotal("a2"), 0);
  EXPECT_EQ(q.FindVisitServiceByAppointmentAndService({"a1", std::string("sv-vis")})->Uuid, "v1");
  EXPECT_FALSE(q.FindVisitServiceByAppointmentAndService({"a1", std::nullopt}));
  ASSERT_TRUE(q.SoftDeleteVisitService("v1"));
  EXPECT_FALSE(q.FindVisitServiceByAppointmentAndService({"a1", std::string("sv-vis")}));
  ASSERT_EQ(q.ListVisitServices("a1")->size(), 1u);
}

TEST_F(PaymentStatementsTest, TheActiveConventionOfAPayerIsTheOldestLiveOne) {
  Sql("INSERT INTO conventions (uuid, name, payer_type, is_active, created_at, deleted_at) VALUES "
      "('c-del', 'A', 'cnas', 1, '2024-01-01T00:00:00.000Z', '2024-02-01T00:00:00.000Z'), "
      "('c-off', 'B', 'cnas', 0, '2024-03-01T00:00:00.000Z', NULL), "
      "('c-old', 'C', 'cnas', 1, '2024-04-01T00:00:00.000Z', NULL), "
      "('c-new', 'D', 'cnas', 1, '2024-05-01T00:00:00.000Z', NULL)");
  Sql("INSERT INTO services (uuid, slug, name, category) VALUES ('sv', 'sv', 'X', 'acte')");
  Sql("INSERT INTO convention_services (uuid, convention_uuid, service_uuid) VALUES "
      "('l1', 'c-old', 'sv')");
  Sql("UPDATE services SET deleted_at = '2024-06-01T00:00:00.000Z'");
  auto q = Q();
  EXPECT_EQ(q.GetActiveConventionByPayerType("cnas")->Uuid, "c-old");
  EXPECT_TRUE(IsNoRows(q.GetActiveConventionByPayerType("casnos").error()));
  EXPECT_TRUE(IsNoRows(q.GetConventionByUUID("c-del").error()));
  EXPECT_EQ(q.GetConventionByUUIDIncludingDeleted("c-del")->Name, "A");
  EXPECT_EQ(*q.ListConventionServiceUuids("c-old"), std::vector<std::string>{"sv"});
}

}  // namespace
}  // namespace norvessa::models
