// The consultation service over a real schema: the merge of a save, the visit's move inside
// the save's transaction and its payment after it, the patient a consultation may no longer
// leave, and the list with its joined figures.

#include "routes/consultations/services.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"

namespace norvessa::routes::consultations {
namespace {

using database::testing::TestDatabase;

// Each test starts on its own database with one employee, one practitioner and one patient. The
// three services share that database's pool, and the consultation service also borrows the other
// two by reference and the recorder by pointer, so all of these must outlive it. The recorder is
// handed to the consultation service alone.
class ConsultationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink keeps log lines for PaymentLogLines. It captures this fixture, so TearDown has to
    // put the previous sink back before the fixture is destroyed.
    prev_sink_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      log_.emplace_back(line);
    });
    auto made = TestDatabase::Create();
    // A fatal failure here leaves SetUp early and the test body is skipped, but TearDown still
    // runs; its resets are harmless on pointers that are still null.
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    appointments_ = std::make_unique<appointments::AppointmentService>(db_->pool());
    payments_ = std::make_unique<payments::PaymentService>(db_->pool());
    service_ = std::make_unique<ConsultationService>(db_->pool(), *appointments_, *payments_,
                                                     &recorder_);
    actor_ = Must(db_->InsertEmployee("doctor1", "doctor"));
    // This stays the only practitioner unless a test adds another, which is what lets a create
    // without a practitioner succeed.
    practitioner_ = Must(db_->InsertPractitioner("Dr Haddad"));
    patient_ = Must(db_->InsertPatient("Amina", "Benali"));
  }
  void TearDown() override {
    // Users go before what they use: first the service with its references to the other two, then
    // those two, then the database whose pool all three hold. The sink is restored last, so lines
    // logged during the teardown still land in log_.
    service_.reset();
    payments_.reset();
    appointments_.reset();
    db_.reset();
    log::SetSink(prev_sink_);
  }

  // Unwraps a result inside an expression. The check is non-fatal, because a fatal one can't be
  // used in a function that returns a value; after a failure the caller continues with an empty T,
  // so later checks may fail as a consequence.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  void Exec(const std::string& sql) {
    auto st = db_->Exec(sql);
    // A fatal failure returns from Exec only; the calling test is marked failed but carries on.
    ASSERT_TRUE(st) << st.error().message << " in " << sql;
  }
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(db_->pool(), sql));
  }
  std::string Text(const std::string& sql) {
    return Must(models::QueryOne<std::string>(db_->pool(), sql));
  }
  // Stores a visit already in the given status, for the fixture's patient unless another is named.
  // The status is written with plain SQL rather than through the appointment service, so a test
  // can begin from an end state such as "cancelled" without making the moves that lead there.
  std::string Visit(const std::string& status, const std::string& patient = "") {
    std::string uuid = Must(db_->InsertAppointment(patient.empty() ? patient_ : patient,
                                                   practitioner_));
    Exec("UPDATE appointments SET status = '" + status + "' WHERE uuid = '" + uuid + "'");
    Exec("INSERT INTO visit_services (uuid, appointment_uuid, name, category, unit_price) "
         "VALUES ('" + helpers::GenerateUUID() + "', '" + uuid + "', 'Visite', 'visite', 1500)");
    return uuid;
  }
  // The smallest request for a create: it has no uuid, so saving the same object twice stores two
  // consultations. An update needs the uuid set on top.
  UpsertConsultationRequest Request(const std::string& patient = "") const {
    UpsertConsultationRequest r;
    r.patient_uuid = patient.empty() ? patient_ : patient;
    r.practitioner_uuid = practitioner_;
    return r;
  }
  // For saves a test takes for granted. The check is non-fatal, so after a refused save the
  // returned record is whatever the failed answer carried.
  Consultation Saved(const UpsertConsultationRequest& r) {
    auto answer = service_->UpsertConsultation(r, actor_);
    EXPECT_TRUE(answer.success) << answer.message << ": " << answer.error;
    return answer.data;
  }
  // Counts every row, soft-deleted ones included, so an unchanged count means that no row was
  // inserted at all.
  std::int64_t Consultations() {
    return Count("SELECT COUNT(*) FROM consultations");
  }
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const auto& e : recorder_.events()) out.push_back(e.Entity + ":" + e.Operation);
    return out;
  }
  // Picks the lines of a failed payment step out of everything logged so far, under the same lock
  // the sink writes with.
  std::vector<std::string> PaymentLogLines() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : log_) {
      if (l.find("consultations: failed to ensure payment") != std::string::npos) out.push_back(l);
    }
    return out;
  }

  // Guards log_, since a log line may arrive from a thread other than the test's.
  std::mutex mu_;
  std::vector<std::string> log_;
  log::Sink prev_sink_;
  // Declared before service_, so that it is destroyed after the service holding a pointer to it.
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<appointments::AppointmentService> appointments_;
  std::unique_ptr<payments::PaymentService> payments_;
  std::unique_ptr<ConsultationService> service_;
  std::string actor_, practitioner_, patient_;
};

// ---- the merge ----

TEST_F(ConsultationServiceTest, ACreateTakesTheOnlyPractitionerAndTodayAndAnswersTheJoinedRecord) {
  UpsertConsultationRequest r = Request();
  // With no visit to take a practitioner from, the service falls back to the one active
  // practitioner.
  r.practitioner_uuid.reset();
  r.motif = "Fever";
  Consultation c = Saved(r);
  EXPECT_EQ(c.practitioner_uuid, practitioner_);
  EXPECT_EQ(c.consultation_date, helpers::TodayISODate());
  // The joined name puts the family name first, although InsertPatient was given "Amina" before
  // "Benali".
  EXPECT_EQ(c.patient_name, "Benali Amina");
  EXPECT_EQ(c.practitioner_name, "Dr Haddad");
  EXPECT_EQ(c.motif, "Fever");
  // A field that was not sent on a create stays absent; it doesn't become an empty text.
  EXPECT_FALSE(c.weight.has_value());
  EXPECT_FALSE(c.appointment_uuid.has_value());
  EXPECT_EQ(c.expected_amount, 0);
}

TEST_F(ConsultationServiceTest, ACreateWithoutPractitionerTakesTheVisitsOneBeforeTheOnlyActive) {
  // The second practitioner rules out the fallback to the only active one. The visit is created
  // for the fixture's practitioner and then reassigned, so an answer of `other` can only have come
  // from the visit.
  const std::string other = Must(db_->InsertPractitioner("Dr Saadi"));
  const std::string visit = Visit("scheduled");
  Exec("UPDATE appointments SET practitioner_uuid = '" + other + "' WHERE uuid = '" + visit + "'");
  UpsertConsultationRequest r = Request();
  r.practitioner_uuid.reset();
  r.appointment_uuid = visit;
  EXPECT_EQ(Saved(r).practitioner_uuid, other);

  // Two active practitioners and no visit: nobody can be picked, and nothing is stored.
  const std::int64_t before = Consultations();
  UpsertConsultationRequest bare = Request();
  bare.practitioner_uuid.reset();
  auto answer = service_->UpsertConsultation(bare, actor_);
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.message, "No practitioner available");
  EXPECT_EQ(answer.error, "more than one active practitioner; a practitioner must be specified");
  EXPECT_EQ(Consultations(), before);
}

TEST_F(ConsultationServiceTest, AnUpdateKeepsWhatItLeavesOutAndStoresAnEmptyText) {
  // The first save fills a date, a motif, a weight and a creation time, so the update below can
  // show which of them survive when left out and which are replaced.
  UpsertConsultationRequest r = Request();
  r.consultation_date = "2026-01-10";
  r.motif = "Fever";
  r.weight = "70";
  r.created_at = "2026-01-10T08:00:00Z";
  Consultation first = Saved(r);
  // The creation time is stored in a normal form with milliseconds: 08:00:00Z becomes
  // 08:00:00.000Z.
  EXPECT_EQ(first.created_at, "2026-01-10T08:00:00.000Z");

  // From here on two practitioners are active. An update that picked its practitioner afresh would
  // be refused as ambiguous, so success with the first one proves that the stored value was kept.
  const std::string other = Must(db_->InsertPractitioner("Dr Saadi"));
  UpsertConsultationRequest update;
  update.uuid = first.uuid;
  update.patient_uuid = patient_;
  // An empty text counts as sent and replaces "Fever", while the weight, which is absent, keeps
  // its "70".
  update.motif = "";
  update.created_at = "not a time";  // ignored on update
  Consultation second = Saved(update);
  EXPECT_EQ(second.practitioner_uuid, practitioner_) << "the stored author stays";
  EXPECT_NE(second.practitioner_uuid, other);
  EXPECT_EQ(second.consultation_date, "2026-01-10");
  EXPECT_EQ(second.weight, "70");
  EXPECT_EQ(second.motif, "");
  EXPECT_EQ(second.created_at, first.created_at);
  // The audit entry lists just the field that changed, as old value, arrow, new value, with a dash
  // in place of the empty text. Fields left out of the request, and the ignored creation time,
  // don't appear.
  EXPECT_EQ(Text("SELECT details FROM audit_logs WHERE operation_type = 'update'"),
            "motif: Fever \u2192 \u2014");
}

TEST_F(ConsultationServiceTest, SavesRefusedBeforeTheWriteStoreNothing) {
  Consultation gone = Saved(Request());
  // Soft-deletes the row directly, so it still exists in the table but no longer counts as a
  // consultation that can be updated.
  Exec("UPDATE consultations SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE uuid = '" +
       gone.uuid + "'");
  // A null `error` means that the exact text is not fixed by the test; the answer must still carry
  // some error.
  struct Case {
    const char* name;
    UpsertConsultationRequest request;
    const char* message;
    const char* error;
  };
  UpsertConsultationRequest unknown = Request();
  unknown.uuid = helpers::GenerateUUID();
  UpsertConsultationRequest deleted = Request();
  deleted.uuid = gone.uuid;
  UpsertConsultationRequest bad_time = Request();
  bad_time.created_at = "yesterday";
  UpsertConsultationRequest empty_visit = Request();
  // An empty uuid is not the same as no visit: it counts as a visit that was named, and the save
  // fails.
  empty_visit.appointment_uuid = "";
  const std::vector<Case> cases = {
      {"unknown uuid", unknown, "Consultation not found", "sql: no rows in result set"},
      {"deleted uuid", deleted, "Consultation not found", "sql: no rows in result set"},
      {"created-at", bad_time, "Invalid created-at time", nullptr},
      {"empty visit", empty_visit, "Failed to save the consultation", nullptr},
  };
  // Taken after the soft-deleted row was stored, so that row is part of the baseline.
  const std::int64_t before = Consultations();
  for (const auto& c : cases) {
    auto answer = service_->UpsertConsultation(c.request, actor_);
    EXPECT_FALSE(answer.success) << c.name;
    EXPECT_EQ(answer.message, c.message) << c.name;
    if (c.error) {
      EXPECT_EQ(answer.error, c.error) << c.name;
    }
    EXPECT_FALSE(answer.error.empty()) << c.name;
  }
  EXPECT_EQ(Consultations(), before);
}

// ---- the visit ----

TEST_F(ConsultationServiceTest, TheVisitMovesWithTheSaveAndItsPaymentFollows) {
  // One row per starting status, with and without the request to complete the visit. `announced`
  // says whether the save set the status, which is not the same as whether the status changed.
  struct Case {
    const char* before;
    bool complete;
    const char* after;   // nullptr: the save is refused
    bool announced;
  };
  // A plain save moves "scheduled", "arrived" and "in_consultation" to "in_consultation" and
  // leaves the three end states alone. A completing save ends in "done", except from "cancelled"
  // and "no_show", where it is refused. Setting the same status again still announces:
  // "in_consultation" saved plainly and "done" saved as completed each send one event, while
  // "done" saved plainly sends none.
  const std::vector<Case> cases = {
      {"scheduled", false, "in_consultation", true}, {"scheduled", true, "done", true},
      {"arrived", false, "in_consultation", true},   {"arrived", true, "done", true},
      {"in_consultation", false, "in_consultation", true},
      {"in_consultation", true, "done", true},       {"done", false, "done", false},
      {"done", true, "done", true},                  {"cancelled", false, "cancelled", false},
      {"no_show", false, "no_show", false},          {"cancelled", true, nullptr, false},
      {"no_show", true, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + (c.complete ? " completed" : ""));
    // Events of the previous row would otherwise be counted in this one.
    recorder_.Clear();
    const std::string visit = Visit(c.before, Must(db_->InsertPatient("Karim", "Zeroual")));
    // Read back from the visit because the request must name the visit's own patient; any other
    // would be refused before the status rules are reached.
    const std::string patient =
        Text("SELECT patient_uuid FROM appointments WHERE uuid = '" + visit + "'");
    const std::int64_t before = Consultations();
    UpsertConsultationRequest r = Request(patient);
    r.appointment_uuid = visit;
    // Without completion the field stays absent, as it does in a request that doesn't mention it.
    if (c.complete) r.complete_visit = true;
    auto answer = service_->UpsertConsultation(r, actor_);
    const std::string status =
        Text("SELECT status FROM appointments WHERE uuid = '" + visit + "'");
    const std::int64_t payments =
        Count("SELECT COUNT(*) FROM payments WHERE appointment_uuid = '" + visit + "'");
    // The refusal happens inside the save's transaction, so the consultation is rolled back with
    // it, and the steps after the commit, payment and announcement, don't run.
    if (!c.after) {
      EXPECT_FALSE(answer.success);
      EXPECT_EQ(answer.message, "invalid status transition");
      EXPECT_EQ(answer.error, "invalid status transition");
      EXPECT_EQ(Consultations(), before) << "a refused move stores nothing";
      EXPECT_EQ(status, c.before);
      EXPECT_EQ(payments, 0);
      EXPECT_TRUE(recorder_.events().empty());
      continue;
    }
    ASSERT_TRUE(answer.success) << answer.error;
    EXPECT_EQ(status, c.after);
    EXPECT_EQ(answer.data.appointment_status, c.after);
    // The payment doesn't depend on the visit having moved: a plain save on a "cancelled" or
    // "no_show" visit creates one as well. It names both the visit and the consultation.
    EXPECT_EQ(payments, 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM payments WHERE consultation_uuid = '" +
                    answer.data.uuid + "'"),
              1);
    if (c.announced) {
      // Exactly one event is expected, for the visit; creating the payment adds none to the
      // recorder.
      ASSERT_EQ(Events(), std::vector<std::string>{"appointment:upsert"});
      const broadcast::Event e = recorder_.events().front();
      EXPECT_EQ(e.UUID, visit);
      EXPECT_EQ(e.Data.at("status"), c.after) << "the visit as read after the commit";
    } else {
      EXPECT_TRUE(recorder_.events().empty());
    }
  }
}

TEST_F(ConsultationServiceTest, AFailedPaymentStillAnswersTheSavedConsultationAndTheNextSaveMakesIt) {
  const std::string visit = Visit("arrived");
  // The trigger makes each insert into payments fail while other tables still accept writes. That
  // breaks the payment step alone, which runs after the consultation has been committed.
  Exec("CREATE TRIGGER no_bills BEFORE INSERT ON payments BEGIN "
       "SELECT RAISE(ABORT, 'billing is down'); END");
  UpsertConsultationRequest r = Request();
  r.appointment_uuid = visit;
  r.motif = "Fever";
  auto answer = service_->UpsertConsultation(r, actor_);
  ASSERT_TRUE(answer.success) << "the consultation is committed";
  // Success and warning come together: the record is stored and returned, and the warning tells
  // the caller that the payment is still owed. The JSON must carry it too.
  EXPECT_EQ(answer.warning, "Consultation saved, but failed to prepare its payment");
  EXPECT_EQ(jsonrec::ToJson(answer).at("warning"), answer.warning);
  const Consultation c = answer.data;
  EXPECT_FALSE(c.uuid.empty());
  EXPECT_EQ(c.appointment_status, "in_consultation");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM consultations WHERE motif = 'Fever'"), 1);
  // The failure is logged once, and the line includes the visit's uuid so that the missing payment
  // can be traced.
  ASSERT_EQ(PaymentLogLines().size(), 1u);
  EXPECT_NE(PaymentLogLines().front().find(visit), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), 0);

  // The editor's retry sends the consultation again, its stored visit included.
  Exec("DROP TRIGGER no_bills");
  // The same request plus the stored uuid is now an update. It still names the visit, so the
  // payment step runs again and can succeed this time.
  UpsertConsultationRequest again = r;
  again.uuid = c.uuid;
  auto retried = service_->UpsertConsultation(again, actor_);
  ASSERT_TRUE(retried.success);
  EXPECT_TRUE(retried.warning.empty());
  // An empty warning is left out of the JSON altogether, so a client can test for the key.
  EXPECT_FALSE(jsonrec::ToJson(retried).contains("warning"));
  // A third save finds the payment already there; the count below stays at 1 instead of growing
  // with every save.
  Saved(again);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments WHERE appointment_uuid = '" + visit + "'"), 1);
}

TEST_F(ConsultationServiceTest, AVisitMustBeLiveWhenLinkedAndIsLeftBehindWhenDeletedSince) {
  // The editor sends the stored visit back with every save: an edit of a consultation whose
  // visit was deleted since goes through without the visit's step; linking a consultation
  // to a deleted visit is refused and changes nothing.
  struct Case {
    const char* name;
    bool create;             // a new consultation, else an edit of one saved on `visit`
    bool names_other_visit;  // the request names another deleted visit than the stored one
    bool names_visit;        // the request carries an appointment at all
    bool saved;
  };
  const std::vector<Case> cases = {
      {"edit sending the stored visit", false, false, true, true},
      {"edit leaving the visit out", false, false, false, true},
      {"edit moving to another deleted visit", false, true, true, false},
      {"new consultation on a deleted visit", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.Clear();
    // Both visits belong to the same patient, so a refusal further down comes from the deletion
    // and not from the check on the patient.
    const std::string visit = Visit("arrived");
    const std::string other = Visit("arrived");
    UpsertConsultationRequest first = Request();
    first.appointment_uuid = visit;
    // This save moves the visit to "in_consultation" and creates its payment while the visit is
    // still live. Both serve as the baseline for what the second save must leave alone.
    const Consultation stored = Saved(first);
    const std::int64_t payments_before = Count("SELECT COUNT(*) FROM payments");
    Exec("UPDATE appointments SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE uuid IN ('" +
         visit + "', '" + other + "')");
    // Drops the announcement of the first save, so any event found later belongs to the save under
    // test.
    recorder_.Clear();

    UpsertConsultationRequest r = Request();
    if (!c.create) r.uuid = stored.uuid;
    // Naming the stored visit and naming none must end the same way on an edit; only a link to a
    // different deleted visit counts as a new link.
    if (c.names_visit) r.appointment_uuid = c.names_other_visit ? other : visit;
    // The motif is unique to the case, so counting it shows whether this very save reached the
    // table, whether as an insert or as an update.
    r.motif = std::string("changed: ") + c.name;
    const std::int64_t before = Consultations();
    auto answer = service_->UpsertConsultation(r, actor_);

    const std::int64_t changed =
        Count("SELECT COUNT(*) FROM consultations WHERE motif = '" + *r.motif + "'");
    EXPECT_EQ(Text("SELECT status FROM appointments WHERE uuid = '" + visit + "'"),
              "in_consultation")
        << "a deleted visit never moves";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM payments"), payments_before)
        << "no payment step for a deleted visit";
    EXPECT_TRUE(recorder_.events().empty());
    if (!c.saved) {
      EXPECT_FALSE(answer.success);
      EXPECT_EQ(answer.message, "not found");
      EXPECT_EQ(answer.error, "not found");
      EXPECT_EQ(changed, 0);
      EXPECT_EQ(Consultations(), before);
      continue;
    }
    ASSERT_TRUE(answer.success) << answer.message << ": " << answer.error;
    EXPECT_EQ(answer.data.motif, *r.motif);
    EXPECT_EQ(answer.data.appointment_uuid, visit) << "the link to the deleted visit stays";
    // The link is kept but the joined status is absent, because a deleted visit no longer supplies
    // joined values.
    EXPECT_FALSE(answer.data.appointment_status.has_value());
    EXPECT_TRUE(answer.warning.empty());
    EXPECT_EQ(changed, 1);
  }
}

// ---- the patient ----

TEST_F(ConsultationServiceTest, AVisitOfAnotherPatientIsRefusedOnCreateAndUpdate) {
  const std::string stranger = Must(db_->InsertPatient("Karim", "Zeroual"));
  // The visit belongs to the stranger while both requests below name the fixture's patient.
  const std::string visit = Visit("scheduled", stranger);
  Consultation mine = Saved(Request());
  UpsertConsultationRequest create = Request();
  create.appointment_uuid = visit;
  UpsertConsultationRequest update = create;
  update.uuid = mine.uuid;
  // The create and the update go through the same check. The update's stored row has no visit yet,
  // so this is its first link.
  for (const auto& r : {create, update}) {
    auto answer = service_->UpsertConsultation(r, actor_);
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.message, "This visit belongs to another patient");
    EXPECT_EQ(answer.error, "appointment of another patient");
  }
  // Only `mine` exists: the refused create added nothing, and the visit below was not moved
  // either.
  EXPECT_EQ(Consultations(), 1);
  EXPECT_EQ(Text("SELECT status FROM appointments WHERE uuid = '" + visit + "'"), "scheduled");
}

TEST_F(ConsultationServiceTest, ThePatientCanChangeOnlyWhileNothingOfTheFirstNamesTheConsultation) {
  const std::string newcomer = Must(db_->InsertPatient("Karim", "Zeroual"));
  // Each case ties the consultation to its first patient in one way, and "nothing" is the control
  // in which the change must go through.
  struct Case {
    const char* kind;
    bool visit;  // the consultation belongs to a visit of its first patient
    std::string link;  // SQL with %c for the consultation and %a for the visit
  };
  const std::vector<Case> cases = {
      {"nothing", false, ""},
      {"visit of the first patient", true, ""},
      {"prescription", false,
       "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, practitioner_uuid, "
       "ordonnance_number, prescribed_at) VALUES ('%u', '%c', '%p', '%r', 'O-1', '2026-01-01')"},
      {"document", false,
       "INSERT INTO documents (uuid, document_number, patient_uuid, practitioner_uuid, "
       "consultation_uuid, doc_type, title, body, issued_at) VALUES ('%u', 'D-1', '%p', '%r', "
       "'%c', 'certificate', 'T', 'B', '2026-01-01')"},
      {"laboratory request", false,
       "INSERT INTO lab_requests (uuid, request_number, consultation_uuid, patient_uuid, "
       "practitioner_uuid, requested_at) VALUES ('%u', 'L-1', '%c', '%p', '%r', '2026-01-01')"},
      {"payment naming it", false,
       "INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
       "practitioner_uuid, consultation_uuid) VALUES ('%u', 'P-1', '%v', '%p', '%r', '%c')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Clears the records of the previous case so that each tie is tested by itself. Transactions
    // point at payments, so they are deleted before them.
    Exec("DELETE FROM payment_transactions; DELETE FROM payments; DELETE FROM prescriptions; "
         "DELETE FROM documents; DELETE FROM lab_requests;");
    UpsertConsultationRequest r = Request();
    // Saving on a visit also creates its payment, so this case has two ties at once; the next test
    // separates the payment from the visit.
    if (c.visit) r.appointment_uuid = Visit("done");
    Consultation saved = Saved(r);
    if (!c.link.empty()) {
      std::string sql = c.link;
      // Fills in the statement: %u is a fresh uuid, %c the consultation, %p the patient, %r the
      // practitioner and %v a new visit. The loop replaces every occurrence and ends because no
      // value contains its own key.
      auto put = [&](const std::string& key, const std::string& value) {
        for (auto at = sql.find(key); at != std::string::npos; at = sql.find(key))
          sql.replace(at, key.size(), value);
      };
      put("%u", helpers::GenerateUUID());
      put("%c", saved.uuid);
      put("%p", patient_);
      put("%r", practitioner_);
      // This visit is not linked to the consultation, so in the payment case the tie is the
      // payment's consultation_uuid alone.
      put("%v", Must(db_->InsertAppointment(patient_, practitioner_)));
      Exec(sql);
    }
    // The update sends just the uuid and the new patient. Its visit is left out, so a stored visit
    // still counts and still belongs to the first patient.
    UpsertConsultationRequest move;
    move.uuid = saved.uuid;
    move.patient_uuid = newcomer;
    auto answer = service_->UpsertConsultation(move, actor_);
    const std::string stored =
        Text("SELECT patient_uuid FROM consultations WHERE uuid = '" + saved.uuid + "'");
    // `kind` is a C string, so it is wrapped in a std::string to compare the text and not the
    // pointers.
    if (std::string(c.kind) == "nothing") {
      EXPECT_TRUE(answer.success) << answer.error;
      EXPECT_EQ(stored, newcomer);
      continue;
    }
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.message, "This consultation's patient can no longer be changed");
    EXPECT_EQ(answer.error, "consultation has records of its patient");
    EXPECT_EQ(stored, patient_);
  }
}

TEST_F(ConsultationServiceTest, AVisitsPaymentKeepsTheConsultationWithItsPatient) {
  const std::string visit = Visit("done");
  UpsertConsultationRequest r = Request();
  r.appointment_uuid = visit;
  Consultation saved = Saved(r);  // ensures the visit's payment
  // Removes the direct reference, leaving the payment connected to the consultation only through
  // the visit they share.
  Exec("UPDATE payments SET consultation_uuid = NULL");
  // The visit goes to the newcomer too, so only the payment ties the consultation.
  const std::string newcomer = Must(db_->InsertPatient("Karim", "Zeroual"));
  Exec("UPDATE appointments SET patient_uuid = '" + newcomer + "'");
  UpsertConsultationRequest move;
  move.uuid = saved.uuid;
  move.patient_uuid = newcomer;
  auto answer = service_->UpsertConsultation(move, actor_);
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.error, "consultation has records of its patient");
}

// ---- reads ----

TEST_F(ConsultationServiceTest, TheListIsNewestDayThenNewestCreationUnderItsFilters) {
  // Stores a consultation with a fixed day and creation time, so the expected order doesn't depend
  // on how fast the test runs.
  auto on = [&](const std::string& day, const std::string& created, const std::string& motif,
                const std::string& diagnosis, const std::string& notes) {
    UpsertConsultationRequest r = Request();
    r.consultation_date = day;
    r.created_at = created;
    r.motif = motif;
    r.diagnosis = diagnosis;
    r.exam_notes = notes;
    return Saved(r).uuid;
  };
  const std::string a = on("2026-03-01", "2026-03-01T08:00:00Z", "cough", "flu", "");
  // b and c share a day and were created an hour apart, so the second sort key decides between
  // them; a is a day older and comes last.
  const std::string b = on("2026-03-02", "2026-03-02T08:00:00Z", "rash", "eczema", "");
  const std::string c = on("2026-03-02", "2026-03-02T09:00:00Z", "pain", "", "hidden word");
  auto uuids = [&](ListConsultationsRequest req) {
    auto answer = service_->ListConsultations(req);
    EXPECT_TRUE(answer.success) << answer.error;
    std::vector<std::string> out;
    for (const auto& x : answer.data) out.push_back(x.uuid);
    return out;
  };
  // An empty request filters nothing, and its limit of 0 doesn't cut the list.
  EXPECT_EQ(uuids({}), (std::vector<std::string>{c, b, a}));
  // Both ends of the range are inclusive: the same day as start and end gives that whole day.
  EXPECT_EQ(uuids({.from = "2026-03-02", .to = "2026-03-02"}), (std::vector<std::string>{c, b}));
  // The search ignores case and matches inside a word: "ECZ" finds "eczema" in the diagnosis.
  EXPECT_EQ(uuids({.search = "ECZ"}), std::vector<std::string>{b});
  // Text that appears only in the exam notes is not searched, so c stays hidden.
  EXPECT_EQ(uuids({.search = "hidden"}), std::vector<std::string>{});
  // The patient's name is searched too, and all three consultations belong to Benali.
  EXPECT_EQ(uuids({.search = "benali"}).size(), 3u);
  EXPECT_EQ(uuids({.limit = 2}), (std::vector<std::string>{c, b}));
}

TEST_F(ConsultationServiceTest, APaymentIsMissingOnlyWhenTheWholeCentimesFallShort) {
  const std::string visit = Visit("done");
  UpsertConsultationRequest r = Request();
  r.appointment_uuid = visit;
  Consultation c = Saved(r);
  // The expected amount is read from the payment's patient share, so this replaces whatever the
  // save had computed with 0.3.
  Exec("UPDATE payments SET patient_share_amount = 0.3");
  const std::string payment = Text("SELECT uuid FROM payments");
  // The amount is passed as text and spliced in unquoted, so it reaches the database as a number.
  auto pay = [&](const std::string& amount) {
    Exec("INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_date) VALUES ('" +
         helpers::GenerateUUID() + "', '" + payment + "', " + amount + ", '2026-01-01')");
  };
  auto read = [&] {
    models::Queries q(db_->pool());
    return Must(service_->findByUUID(q, c.uuid));
  };
  // 10 centimes of 30 are paid, so the payment is still short.
  pay("0.1");
  EXPECT_TRUE(read().payment_missing);
  // Now 10 + 20 = 30 centimes meet the 30 expected. As binary doubles 0.1 + 0.2 is not exactly
  // 0.3, which is why the flag works on whole centimes and the sums below are compared with a
  // tolerance.
  pay("0.2");
  Consultation paid = read();
  EXPECT_FALSE(paid.payment_missing) << "0.1 + 0.2 pays 0.3";
  EXPECT_DOUBLE_EQ(paid.expected_amount, 0.3);
  EXPECT_DOUBLE_EQ(paid.amount_paid, 0.3);
}

TEST_F(ConsultationServiceTest, ByAppointmentGivesTheNewestAndDeleteAnswersTheRecordOnce) {
  const std::string visit = Visit("in_consultation");
  UpsertConsultationRequest r = Request();
  r.appointment_uuid = visit;
  r.consultation_date = "2026-03-02";
  // Two saves without a uuid store two consultations on one visit and one day, so the creation
  // time decides which is the newest.
  Saved(r);
  Consultation later = Saved(r);
  auto found = service_->GetConsultationByAppointment(visit);
  ASSERT_TRUE(found.success);
  EXPECT_EQ(found.data.uuid, later.uuid);
  // A visit without a consultation answers "not found" rather than success with an empty record.
  auto none = service_->GetConsultationByAppointment(helpers::GenerateUUID());
  EXPECT_EQ(none.message, "Not found");
  EXPECT_EQ(none.error, "not found");

  auto deleted = service_->DeleteConsultation(later.uuid);
  ASSERT_TRUE(deleted.success);
  EXPECT_EQ(deleted.message, "Consultation deleted successfully");
  EXPECT_EQ(deleted.data.uuid, later.uuid);
  // Deleting a consultation doesn't undo the move of its visit.
  EXPECT_EQ(Text("SELECT status FROM appointments WHERE uuid = '" + visit + "'"),
            "in_consultation");
  // The first deletion hides the record from later calls, so a second deletion and a read by uuid
  // both answer "not found".
  auto again = service_->DeleteConsultation(later.uuid);
  EXPECT_EQ(again.message, "Not found");
  EXPECT_EQ(again.error, "not found");
  EXPECT_EQ(service_->GetConsultationByUUID(later.uuid).error, "not found");
}

}  // namespace
}  // namespace norvessa::routes::consultations
