/*
 * Runs the lab request service and the auto-assignment against a real SQLite database and checks
 * both the answers and the rows left behind. The fixture adds a captured log and small builders
 * for catalogue services, bundles and requests to the billing fixture, whose patient,
 * practitioner, visit and settable clock the tests share. Refusal and failure tests count rows
 * afterwards to prove the rollback, and the concurrency tests start threads on one service to show
 * what the write lock guarantees. Several tests walk a table of cases on one database, so the
 * order of the cases and the resets between them matter.
 */
#include "routes/lab_requests/services.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "core/base/testing/scoped_tz.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"
#include "routes/payments/test_fixture.h"

namespace norvessa::routes::lab_requests {
namespace {

// Turns an ISO instant into the clock's time type; the cast brings the parsed value to the
// duration that TimePoint uses. A bad literal is reported with its text.
TimePoint At(const char* instant) {
  auto t = helpers::ParseISOTimestamp(instant);
  EXPECT_TRUE(t) << instant;
  return std::chrono::time_point_cast<TimePoint::duration>(*t);
}

// Holds the service under test and the log lines written during a test. Tests reach the same
// database through service_ and through direct SQL, which is how they see rows that no answer
// shows.
class LabRequestServiceTest : public payments::testing::BillingFixture {
 public:
  void SetUp() override {
    BillingFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the code below would go on with a fixture that is half built.
    if (HasFatalFailure()) return;
    // The concurrency tests can log from several threads, so the sink takes the lock before it
    // appends.
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
    // The service shares clock_ with the test, so setting or advancing it moves the service's time
    // too.
    service_ = std::make_unique<LabRequestService>(db_->pool(), clock_);
  }
  void TearDown() override {
    // The service refers to the database's pool and so has to go before the base fixture takes the
    // database down.
    service_.reset();
    BillingFixture::TearDown();
  }

  // The query must give one row with one integer, as a COUNT does.
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(db_->pool(), sql));
  }
  std::string Text(const std::string& sql) {
    return Must(models::QueryOne<std::string>(db_->pool(), sql));
  }
  // The uuid doubles as the slug through the repeated ?1, so two services may share a name without
  // sharing a slug. A null price or null metadata is stored as such.
  std::string CatalogueService(const std::string& name, const std::string& category,
                               std::optional<double> price = 500,
                               std::optional<std::string> metadata = std::nullopt) {
    std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO services (uuid, slug, name, category, price, metadata) "
                             "VALUES (?1, ?1, ?2, ?3, ?4, ?5)",
                             uuid, name, category, price, metadata));
    return uuid;
  }
  // A service becomes a bundle by having rows here; its category plays no part.
  void Bundle(const std::string& bundle, const std::string& component) {
    EXPECT_TRUE(models::Exec(db_->pool(),
                             "INSERT INTO service_components (uuid, service_uuid, "
                             "component_service_uuid) VALUES (?, ?, ?)",
                             helpers::GenerateUUID(), bundle, component));
  }
  // Names the practitioner and leaves out visit and consultation, so nothing is billed until a
  // test sets appointment_uuid.
  CreateLabRequestRequest Request(std::vector<CreateLabRequestItemInput> items) {
    CreateLabRequestRequest r;
    r.patient_uuid = patient_;
    r.practitioner_uuid = practitioner_;
    r.items = std::move(items);
    return r;
  }
  // The service comes last here because most callers leave it out, while the struct itself begins
  // with it.
  static CreateLabRequestItemInput Item(std::string name, std::string category = "hematologie",
                                        std::optional<std::string> service = std::nullopt) {
    return {std::move(service), std::move(name), std::move(category)};
  }
  // Calls the step directly with the test's pool and clock, not through AutoAssigner. An empty
  // appointment stands for the fixture's own visit.
  Status Assign(const std::string& service, const std::string& name, const std::string& category,
                const std::string& appointment = "") {
    return AutoAssignAnalysesForService(db_->pool(), *clock_,
                                        appointment.empty() ? appointment_ : appointment, service,
                                        name, category);
  }
  // Answers a copy taken under the lock, so a test can compare it while the sink stays in use.
  std::vector<std::string> Logged() {
    std::lock_guard lock(log_mu_);
    return log_;
  }

  // Guards log_, which the sink fills and the tests read and clear.
  std::mutex log_mu_;
  std::vector<std::string> log_;
  std::unique_ptr<LabRequestService> service_;
};

// ---- numbering ----

// Both inserts draw from one yearly sequence, voided and soft-deleted requests keep their
// numbers, and the year is the local one: in Algiers the new year starts at 23:00 UTC.
TEST_F(LabRequestServiceTest, NumbersFollowTheLocalYearThroughBothInserts) {
  // Local time is one hour ahead of UTC here, so the last hour of the UTC year already belongs to
  // the next local year.
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  const std::string analysis = CatalogueService("NFS", "analyse");
  clock_->Set(At("2026-03-05T09:00:00.000Z"));
  auto first = service_->CreateLabRequest(Request({Item("NFS")}), actor_);
  ASSERT_TRUE(first.success) << first.error;
  // The prefix 38, the year 2026, then the count of 0 plus one in seven digits.
  EXPECT_EQ(first.data.request_number, "3820260000001");
  EXPECT_EQ(first.data.requested_at, "2026-03-05");
  EXPECT_EQ(first.data.created_at, "2026-03-05T09:00:00.000Z");

  // Voiding leaves the visit without an open request and keeps the row in the count, so the
  // assignment below has to make a header of its own and draw number 2.
  ASSERT_TRUE(service_->VoidLabRequest({first.data.uuid, "typo"}).success);
  ASSERT_TRUE(Assign(analysis, "NFS", "analyse"));
  EXPECT_EQ(Text("SELECT request_number FROM lab_requests WHERE voided_at IS NULL"),
            "3820260000002");
  // Soft-deletes both requests of 2026; the last check of this test relies on their still being
  // counted.
  ASSERT_TRUE(db_->Exec("UPDATE lab_requests SET deleted_at = created_at"));

  // 23:30 on 31 December UTC is already 2027 in Algiers: a new sequence, a 2027 day.
  clock_->Set(At("2026-12-31T23:30:00.000Z"));
  // No request was created within the local year 2027 yet, so the count starts from 0 again.
  auto new_year = service_->CreateLabRequest(Request({Item("CRP")}), actor_);
  ASSERT_TRUE(new_year.success) << new_year.error;
  EXPECT_EQ(new_year.data.request_number, "3820270000001");
  EXPECT_EQ(new_year.data.requested_at, "2027-01-01");
  // It is 01:10 in Algiers. The request stamped 23:30 UTC the evening before falls inside local
  // 2027, so the count is 1 and the next number ends in 2.
  clock_->Set(At("2027-01-01T00:10:00.000Z"));
  ASSERT_TRUE(Assign(analysis, "NFS", "analyse"));  // a new open request: the old is deleted
  EXPECT_EQ(Text("SELECT request_number FROM lab_requests ORDER BY id DESC LIMIT 1"),
            "3820270000002");

  // Back in 2026 (a station whose clock was late) the 2026 count goes on from the two taken.
  clock_->Set(At("2026-12-31T22:00:00.000Z"));
  // 22:00 UTC is 23:00 local, still 2026. The two deleted requests count and the two of 2027 do
  // not, which gives 3.
  auto late = service_->CreateLabRequest(Request({Item("VS")}), actor_);
  ASSERT_TRUE(late.success) << late.error;
  EXPECT_EQ(late.data.request_number, "3820260000003");
}

// ---- issuing ----

TEST_F(LabRequestServiceTest, IssuingChecksItsItemsAndLeavesNothingOfARefusal) {
  // With the practitioner inactive, the refusals below still come from the items, and the last
  // request shows that a practitioner named in the request is accepted all the same.
  ASSERT_TRUE(db_->Exec("UPDATE practitioners SET is_active = 0"));
  auto empty = service_->CreateLabRequest(Request({}), actor_);
  EXPECT_EQ(empty.message, "At least one analysis is required");
  EXPECT_EQ(empty.error, "no items");

  // The blank name is second on purpose: the header and the first analysis are already written
  // when it is met, so the count of 0 below proves the rollback.
  auto blank = service_->CreateLabRequest(Request({Item("NFS"), Item(" \t ")}), actor_);
  EXPECT_EQ(blank.message, "Every analysis needs a name");
  EXPECT_EQ(blank.error, "missing name");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM lab_requests"), 0);

  auto ok = service_->CreateLabRequest(
      Request({Item("  TSH ", "hormonologie"), Item("NFS", " hematologie")}), actor_);
  ASSERT_TRUE(ok.success) << ok.error;
  EXPECT_EQ(ok.message, "Lab request issued successfully");
  ASSERT_TRUE(ok.data.items);
  ASSERT_EQ(ok.data.items->size(), 2u);
  // Category order, then name; the category as sent, the name trimmed.
  EXPECT_EQ((*ok.data.items)[0].category, " hematologie");
  // The first analysis sent comes back second, since the answer follows the order of the query and
  // not that of the input.
  EXPECT_EQ((*ok.data.items)[1].name, "TSH");
  EXPECT_EQ(ok.data.patient_name, "Amina Benali");
  EXPECT_EQ(ok.data.practitioner_name, "Dr Haddad");
}

TEST_F(LabRequestServiceTest, AVisitOfAnotherPatientIsRefusedBeforeAnyWrite) {
  // A second patient with a visit and a consultation of their own, while the request keeps naming
  // the fixture's patient.
  const std::string other = Must(db_->InsertPatient("Karim", "Saadi"));
  const std::string other_visit = Must(db_->InsertAppointment(other, practitioner_));
  const std::string consultation = helpers::GenerateUUID();
  ASSERT_TRUE(models::Exec(db_->pool(),
                           "INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, "
                           "consultation_date) VALUES (?, ?, ?, '2026-03-05')",
                           consultation, other, practitioner_));
  // The analysis names a catalogue service, so an accepted visit would also gain a billing line;
  // that gives the count of visit_services something to catch.
  const std::string analysis = CatalogueService("NFS", "analyse");
  // Message and error are checked apart: one is the text for the user, the other the short cause.
  struct Case {
    std::optional<std::string> consultation, appointment;
    const char* message;
    const char* error;
  };
  const Case cases[] = {
      {consultation, std::nullopt, "The consultation belongs to another patient",
       "consultation belongs to another patient"},
      {std::nullopt, other_visit, "The appointment belongs to another patient",
       "appointment belongs to another patient"},
  };
  for (const auto& c : cases) {
    auto r = Request({Item("NFS", "analyse", analysis)});
    r.consultation_uuid = c.consultation;
    r.appointment_uuid = c.appointment;
    auto refused = service_->CreateLabRequest(r, actor_);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, c.message);
    EXPECT_EQ(refused.error, c.error);
  }
  // Both refusals come before the number is drawn and the header inserted.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM lab_requests"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services"), 0);
}

// ---- billing lines ----

TEST_F(LabRequestServiceTest, BillingLinesOnePerServiceOnlyForAVisit) {
  // Three different prices, so the total shows which services reached the bill.
  const std::string nfs = CatalogueService("NFS", "analyse", 800);
  const std::string crp = CatalogueService("CRP", "analyse", 600);
  const std::string tsh = CatalogueService("TSH", "analyse", 1200);
  // The bill is made before there are any lines, so the total checked later can come only from the
  // rebuild.
  const models::Payment bill = Must(service_->payments().EnsurePaymentForAppointment(
      appointment_, patient_, practitioner_, std::nullopt, actor_));

  // Without a visit, nothing is billed.
  ASSERT_TRUE(service_->CreateLabRequest(Request({Item("NFS", "h", nfs)}), actor_).success);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services"), 0);

  // The visit already has TSH; NFS twice bills once; an item without a service bills nothing.
  ASSERT_TRUE(
      models::Exec(db_->pool(),
                   "INSERT INTO visit_services (uuid, appointment_uuid, service_uuid, name, "
                   "category, unit_price) VALUES (?, ?, ?, 'TSH', 'analyse', 1200)",
                   helpers::GenerateUUID(), appointment_, tsh));
  // The billing step receives nfs, nfs, tsh, crp, reduces them to nfs, tsh, crp, and finds that
  // the visit has tsh. Lines for nfs and crp remain to be added, in that order.
  auto r = Request({Item("NFS", "h", nfs), Item("NFS bis", "h", nfs), Item("TSH", "h", tsh),
                    Item("Free text"), Item("CRP", "h", crp)});
  r.appointment_uuid = appointment_;
  std::vector<models::VisitService> billed;
  auto issued = service_->CreateLabRequest(r, actor_, &billed);
  ASSERT_TRUE(issued.success) << issued.error;
  ASSERT_EQ(billed.size(), 2u);
  EXPECT_EQ(billed[0].ServiceUuid, nfs);
  EXPECT_EQ(billed[1].ServiceUuid, crp);
  // The price was taken from the catalogue; the request carries none.
  EXPECT_EQ(billed[1].UnitPrice, 600);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services WHERE deleted_at IS NULL"), 3);
  // The bill was rebuilt with the analyses, once.
  auto payment = Must(Q().GetPaymentByUUID(bill.Uuid));
  // 800 for NFS, 600 for CRP and the 1200 of the TSH line that was there before.
  EXPECT_DOUBLE_EQ(payment.TotalAmount, 2600);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_line_items WHERE deleted_at IS NULL"), 3);
  // Skipping a service the visit already has is not a failure and must not be logged as one.
  EXPECT_TRUE(Logged().empty());
}

TEST_F(LabRequestServiceTest, ABillThatCannotChangeGetsNoLineAndTheRequestStands) {
  const std::string nfs = CatalogueService("NFS", "analyse", 800);
  struct Case {
    const char* name;
    const char* setup;
    std::string cause;
  };
  // The two payment cases are refused by the rebuild, after the line was inserted, and the
  // cancelled visit before a line is made. All three must end with the same empty result.
  const std::vector<Case> cases = {
      {"cancelled payment", "UPDATE payments SET status = 'cancelled'",
       "this payment is cancelled and can no longer be changed"},
      {"refunded payment", "UPDATE payments SET status = 'refunded'",
       "this payment is refunded and can no longer be changed"},
      {"cancelled visit", "UPDATE appointments SET status = 'cancelled'",
       "appointment is cancelled"},
  };
  // One payment serves all the cases; each changes its status or that of the visit.
  Must(service_->payments().EnsurePaymentForAppointment(appointment_, patient_, practitioner_,
                                                        std::nullopt, actor_));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both statuses are put back first, because the change made by the previous case is still in
    // the database.
    ASSERT_TRUE(db_->Exec("UPDATE payments SET status = 'pending'"));
    ASSERT_TRUE(db_->Exec("UPDATE appointments SET status = 'scheduled'"));
    ASSERT_TRUE(db_->Exec(c.setup));
    {
      // Cleared so that the exact comparison below sees the lines of this case alone.
      std::lock_guard lock(log_mu_);
      log_.clear();
    }
    auto r = Request({Item("NFS", "h", nfs)});
    r.appointment_uuid = appointment_;
    std::vector<models::VisitService> billed;
    auto issued = service_->CreateLabRequest(r, actor_, &billed);
    EXPECT_TRUE(issued.success) << issued.error;
    EXPECT_TRUE(billed.empty());
    // Soft-deleted lines would count here too, so 0 means that the insert was rolled back and not
    // merely hidden.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services"), 0);
    // Compares the whole log, so exactly one line is expected. With a single service the joined
    // list of a batch failure reads just like one uuid.
    EXPECT_EQ(Logged(), std::vector<std::string>{
                            "lab: failed to ensure billing line for lab request item (service " +
                            nfs + "): " + c.cause});
  }
}

// Two requests of one visit naming one analysis at once: one line, one rebuilt bill each.
TEST_F(LabRequestServiceTest, ConcurrentRequestsOfOneVisitBillAServiceOnce) {
  const std::string nfs = CatalogueService("NFS", "analyse", 800);
  // The threads share one service and one visit, so they meet both in the numbering and in the
  // billing.
  std::vector<std::thread> threads;
  std::atomic<int> issued{0};
  for (int i = 0; i < 4; ++i) {
    // Threads count successes in an atomic and leave the checks to the main thread after the join.
    threads.emplace_back([&] {
      auto r = Request({Item("NFS", "h", nfs)});
      r.appointment_uuid = appointment_;
      if (service_->CreateLabRequest(r, actor_).success) ++issued;
    });
  }
  for (auto& t : threads) t.join();
  // Meeting an existing line does not fail a request: all four are issued.
  EXPECT_EQ(issued.load(), 4);
  // The first transaction to take the lock adds the line and the later ones find it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services WHERE deleted_at IS NULL"), 1);
  // Each number is counted and inserted under the write lock, so no two requests draw the same
  // one.
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT request_number) FROM lab_requests"), 4);
}

// ---- auto-assignment ----

TEST_F(LabRequestServiceTest, AutoAssignmentAddsWhatTheVisitLacks) {
  struct Case {
    const char* name;
    // Run inside the loop, after the tables are emptied, so that the rows it makes are still there
    // for its own case.
    std::function<std::string()> setup;  // answers the service added to the visit
    const char* category;
    std::vector<std::string> items;  // "name/category/service?" of the open request, in order
    std::int64_t requests;
  };
  // Filled by the setup of the second case, which captures it by reference, so it has to outlive
  // the table.
  std::string glycemie;
  const std::vector<Case> cases = {
      {"a bundle: each component, its labPanel as category",
       [&] {
         // "NFS" takes its panel "hematologie", while the empty panel of "Ferritine" falls back to
         // "analyse". The items are listed by category, which puts "Ferritine" first.
         const std::string bilan = CatalogueService("Bilan", "bilan");
         Bundle(bilan, CatalogueService("NFS", "analyse", 500, R"({"labPanel":"hematologie"})"));
         Bundle(bilan, CatalogueService("Ferritine", "analyse", 500, R"({"labPanel":""})"));
         return bilan;
       },
       "bilan",
       {"Ferritine/analyse", "NFS/hematologie"},
       1},
      {"a component already present by service is not added again",
       [&] {
         // Both bundles hold this service. Assigning the first puts it on the request, so the
         // second should add "Uree" and nothing else.
         glycemie = CatalogueService("Glycemie", "analyse");
         const std::string first = CatalogueService("Bilan A", "bilan");
         Bundle(first, glycemie);
         EXPECT_TRUE(Assign(first, "Bilan A", "bilan"));
         const std::string second = CatalogueService("Bilan B", "bilan");
         Bundle(second, glycemie);
         Bundle(second, CatalogueService("Uree", "analyse"));
         return second;
       },
       "bilan",
       {"Glycemie/analyse", "Uree/analyse"},
       1},
      {"an analyse whose name is already an item adds nothing",
       [&] {
         // The existing item was typed without a service, so its name is the sole match. It keeps
         // the category "hormonologie", which shows that it was left as it was.
         const std::string tsh = CatalogueService("TSH", "analyse");
         auto r = Request({Item("TSH", "hormonologie")});
         r.appointment_uuid = appointment_;
         EXPECT_TRUE(service_->CreateLabRequest(r, actor_).success);
         return tsh;
       },
       "analyse",
       {"TSH/hormonologie"},
       1},
      {"another category without components changes nothing",
       [&] { return CatalogueService("Consultation", "visite"); },
       "visite",
       {},
       0},
      {"a visit whose only request is voided gets a new one",
       [&] {
         // The voided request keeps its row but is no longer open, hence two requests and an open
         // one that holds "VS" without "CRP".
         auto r = Request({Item("CRP")});
         r.appointment_uuid = appointment_;
         auto made = service_->CreateLabRequest(r, actor_);
         EXPECT_TRUE(service_->VoidLabRequest({made.data.uuid, std::nullopt}).success);
         return CatalogueService("VS", "analyse");
       },
       "analyse",
       {"VS/analyse"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the tables between cases, deleting rows that refer to others before the rows they
    // refer to. The fixture's patient and visit stay.
    ASSERT_TRUE(
        db_->Exec("DELETE FROM lab_request_items; DELETE FROM lab_requests; "
                  "DELETE FROM service_components; DELETE FROM visit_services; "
                  "DELETE FROM services"));
    const std::string service = c.setup();
    // The caller passes the name along with the service, so the test takes it from the catalogue
    // row that the setup made.
    const std::string name = Text("SELECT name FROM services WHERE uuid = '" + service + "'");
    ASSERT_TRUE(Assign(service, name, c.category));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM lab_requests"), c.requests);
    std::vector<std::string> got;
    // With no open request `got` stays empty, which is what the case without components expects.
    auto open = Q().FindActiveLabRequestForAppointment(appointment_);
    if (open) {
      for (const auto& item : Must(Q().ListLabRequestItems(open->Uuid))) {
        got.push_back(item.Name + "/" + item.Category);
      }
      // A header made by the assignment takes patient and practitioner from the visit, and an
      // existing one must keep matching it.
      EXPECT_EQ(open->PatientUuid, patient_);
      EXPECT_EQ(open->PractitionerUuid, practitioner_);
      EXPECT_EQ(open->Urgent, 0);
    }
    EXPECT_EQ(got, c.items);
  }
}

TEST_F(LabRequestServiceTest, AFailedAutoAssignmentAddsNothing) {
  const std::string bilan = CatalogueService("Bilan", "bilan");
  // The bundle needs a component, or the call would answer success before it looks at the visit.
  Bundle(bilan, CatalogueService("NFS", "analyse"));
  // An unknown visit: no request made.
  EXPECT_FALSE(Assign(bilan, "Bilan", "bilan", helpers::GenerateUUID()));
  // The visit is looked up before the header is written, so this refusal has nothing to undo.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM lab_requests"), 0);
  // An item insert that fails takes the new header back with it.
  ASSERT_TRUE(
      db_->Exec("CREATE TRIGGER no_items BEFORE INSERT ON lab_request_items "
                "BEGIN SELECT RAISE(ABORT, 'items refused'); END"));
  // The header insert succeeds this time and the trigger stops the first analysis, so the count
  // below depends on the rollback.
  auto st = Assign(bilan, "Bilan", "bilan");
  ASSERT_FALSE(st);
  // The text raised by the trigger reaches the caller, so the cause is not replaced on the way.
  EXPECT_NE(st.error().message.find("items refused"), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM lab_requests"), 0);
}

// Two services added to one visit at once give one open request holding both; a request
// issued meanwhile on another visit takes its own number.
TEST_F(LabRequestServiceTest, ConcurrentAutoAssignmentsShareOneOpenRequest) {
  // A second visit of the same patient, which must get a request of its own however the threads
  // interleave.
  const std::string other_visit = Must(db_->InsertAppointment(patient_, practitioner_));
  std::vector<std::string> services;
  for (int i = 0; i < 6; ++i)
    services.push_back(CatalogueService("A" + std::to_string(i), "analyse"));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 6; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run. The rest
    // is captured by reference and outlives them, since they are joined below.
    threads.emplace_back([&, i] {
      if (!Assign(services[i], "A" + std::to_string(i), "analyse")) ++failures;
      if (!Assign(services[i], "A" + std::to_string(i), "analyse", other_visit)) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // One for each visit: whichever thread comes first makes the request and the others find it
  // open.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM lab_requests"), 2);
  // Both visits draw from the same yearly count, so their numbers must differ.
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT request_number) FROM lab_requests"), 2);
  // Six analyses on each of two visits, with none lost and none doubled.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM lab_request_items"), 12);
}

// ---- results ----

TEST_F(LabRequestServiceTest, ResultsRecordReplaceAndClear) {
  auto issued = service_->CreateLabRequest(Request({Item("NFS")}), actor_);
  ASSERT_TRUE(issued.success) << issued.error;
  const std::string item = (*issued.data.items)[0].uuid;
  const std::string upload = helpers::GenerateUUID();
  // The upload needs a real row, or the answers would leave the image out.
  ASSERT_TRUE(models::Exec(db_->pool(),
                           "INSERT INTO uploads (uuid, filename, mime_type) VALUES (?, 'r.pdf', "
                           "'application/pdf')",
                           upload));
  struct Case {
    const char* name;
    std::optional<std::string> text, upload;
    bool pending;
  };
  // The cases run in this order on one analysis, so each also replaces the last: "file" has to
  // drop the text "Hb 13", and the empty text has to set a time again after "neither clears".
  const Case cases[] = {
      {"text", "Hb 13", std::nullopt, false},
      {"file", std::nullopt, upload, false},
      {"both", "see file", upload, false},
      {"neither clears", std::nullopt, std::nullopt, true},
      {"an empty text is a result", "", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moving the clock makes each result time new, so a time left over from the previous case
    // would not pass.
    clock_->Advance(std::chrono::minutes(1));
    auto saved = service_->UpdateLabRequestItemResult({item, c.text, c.upload});
    ASSERT_TRUE(saved.success) << saved.error;
    EXPECT_EQ(saved.message, "Result saved");
    EXPECT_EQ(saved.data.result_text, c.text);
    EXPECT_EQ(saved.data.result_upload_uuid, c.upload);
    EXPECT_EQ(saved.data.result_upload.has_value(), c.upload.has_value());
    if (c.pending) {
      EXPECT_EQ(saved.data.resulted_at, std::nullopt);
    } else {
      EXPECT_EQ(saved.data.resulted_at, helpers::FormatISOTimestamp(clock_->Now()));
    }
    // The pending list is a second view of the same fact. The database holds one analysis, so it
    // shows 1 when the result was cleared and 0 otherwise.
    auto pending = service_->ListLabResults("", true, "", "", 1, 0);
    ASSERT_TRUE(pending.success) << pending.error;
    EXPECT_EQ(pending.data.items.size(), c.pending ? 1u : 0u);
  }
  // An unknown analysis is refused by the first lookup, before anything is written.
  auto missing = service_->UpdateLabRequestItemResult({helpers::GenerateUUID(), "x", {}});
  EXPECT_EQ(missing.message, "Not found");
  EXPECT_EQ(missing.error, "not found");
}

TEST_F(LabRequestServiceTest, AnUnreadableUploadIsLeftOut) {
  auto issued = service_->CreateLabRequest(Request({Item("NFS")}), actor_);
  ASSERT_TRUE(issued.success) << issued.error;
  const std::string item = (*issued.data.items)[0].uuid;
  {
    // The foreign-key setting belongs to a connection, so the whole script runs on one. It is off
    // while a uuid without an upload is stored, and on again before the connection returns to the
    // pool.
    auto conn = db_->pool().Acquire();
    ASSERT_TRUE(conn);
    const std::string sql =
        "PRAGMA foreign_keys = OFF; UPDATE lab_request_items SET "
        "result_upload_uuid = '" +
        helpers::GenerateUUID() + "'; PRAGMA foreign_keys = ON;";
    ASSERT_EQ(sqlite3_exec(conn->get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  auto read = service_->GetLabRequestByUUID(issued.data.uuid);
  ASSERT_TRUE(read.success) << read.error;
  // The stored uuid is still answered although the image is missing, and the read as a whole
  // succeeds.
  EXPECT_TRUE((*read.data.items)[0].result_upload_uuid);
  EXPECT_FALSE((*read.data.items)[0].result_upload);
  // The result list has its own upload lookup, so it is checked separately.
  auto results = service_->ListLabResults("", false, "", "", 1, 0);
  ASSERT_EQ(results.data.items.size(), 1u);
  EXPECT_FALSE(results.data.items[0].result_upload);
}

// ---- reading and listing ----

TEST_F(LabRequestServiceTest, VoidingHidesARequestFromTheListsButNotFromReading) {
  // The visit is needed so that the list by appointment would have something to show if voiding
  // did not hide it.
  auto r = Request({Item("NFS")});
  r.appointment_uuid = appointment_;
  auto issued = service_->CreateLabRequest(r, actor_);
  ASSERT_TRUE(issued.success);
  auto voided = service_->VoidLabRequest({issued.data.uuid, std::nullopt});
  ASSERT_TRUE(voided.success) << voided.error;
  // The answer is a fresh read of the request, so it carries the message of a read.
  EXPECT_EQ(voided.message, "Lab request retrieved successfully");
  EXPECT_TRUE(voided.data.voided_at);
  // There is no request in force left to void.
  EXPECT_EQ(service_->VoidLabRequest({issued.data.uuid, "again"}).error, "not found");

  EXPECT_TRUE(service_->GetLabRequestByUUID(issued.data.uuid).success);
  // The three lists that leave out voided requests, with the direct read above as the contrast.
  EXPECT_TRUE(service_->ListLabRequestItemsForAppointment(appointment_).data.empty());
  EXPECT_TRUE(service_->ListLabResults("", false, "", "", 1, 0).data.items.empty());
  EXPECT_TRUE(service_->ListLabRequests("", "", "", false, 1, 0).data.lab_requests.empty());
  // Asking for voided requests brings it back, with the patient and search filters both applied.
  auto all = service_->ListLabRequests(patient_, "", "Benali", true, 1, 0);
  ASSERT_EQ(all.data.lab_requests.size(), 1u);
  EXPECT_EQ(all.data.lab_requests[0].item_count, 1);
  EXPECT_EQ(all.data.lab_requests[0].patient_name, "Amina Benali");

  // Without live items the request answers items as null.
  ASSERT_TRUE(db_->Exec("UPDATE lab_request_items SET deleted_at = created_at"));
  auto bare = service_->GetLabRequestByUUID(issued.data.uuid);
  ASSERT_TRUE(bare.success) << bare.error;
  // Checked on the encoded form, because what matters is that the key is present with null,
  // neither missing nor an empty array.
  Json encoded;
  jsonrec::Encode(encoded, bare.data);
  EXPECT_TRUE(encoded.at("items").is_null());
}

TEST_F(LabRequestServiceTest, PageSizesAreHeldToTheirRanges) {
  auto r = Request({Item("NFS")});
  ASSERT_TRUE(service_->CreateLabRequest(r, actor_).success);
  // Page 0 and size 0 are both below their range, and the answer reports the default size.
  EXPECT_EQ(service_->ListLabRequests("", "", "", false, 0, 0).data.pagination.per_page, 50);
  // The request list has no upper limit, so 900 comes back unchanged.
  EXPECT_EQ(service_->ListLabRequests("", "", "", false, 1, 900).data.pagination.per_page, 900);
  // Both ends at once: the page rises from -3 to 1 and the size falls from 500 to 200.
  auto results = service_->ListLabResults("Benali", false, "", "", -3, 500);
  EXPECT_EQ(results.data.pagination.per_page, 200);
  EXPECT_EQ(results.data.pagination.page, 1);
  ASSERT_EQ(results.data.items.size(), 1u);
  // The result list names the patient with the last name first, unlike the request list.
  EXPECT_EQ(results.data.items[0].patient_name, "Benali Amina");
}

}  // namespace
}  // namespace norvessa::routes::lab_requests
