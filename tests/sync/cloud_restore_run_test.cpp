// The cloud restore run against the real cloud service: a clinic synced by a real station's
// rounds and restored on a fresh one, table by table; the events of a run; where a run can
// fail and what it leaves; reconcile mode after a bundle restore; one run at a time.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "bridge/events.h"
#include "core/database/models/query.h"
#include "core/database/sqlite.h"
#include "modules/sync/kinds/kinds.h"
#include "modules/sync/restore.h"
#include "modules/sync/restore_staging.h"
#include "routes/drugs/restore_reseed.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

namespace fs = std::filesystem;

const sync::KindRegistry& Kinds() {
  static const sync::KindRegistry registry = [] {
    sync::KindRegistry r;
    EXPECT_TRUE(sync::RegisterKinds(r));
    return r;
  }();
  return registry;
}

// Columns that stay on their station: local row ids, conflict flags, the practitioner's
// Arabic texts, pictures and employee link, an employee's sign-in bookkeeping, and the
// search keys the triggers derive.
const std::set<std::string> kLocalColumns = {
    "id",           "has_unresolved_conflict", "full_name_arabic", "specialty_arabic",
    "image_uuid",   "signature_uuid",          "employee_uuid",    "last_synced_at",
    "last_login_at", "token_generation",       "search_key"};

// Every row of `table` as text, sorted, without its station-local columns; a drug named by
// a row appears as its catalogue id, since each station draws its own uuids for the
// catalogue it imports.
std::vector<std::string> Dump(database::Pool& pool, const std::string& table) {
  std::vector<std::string> rows;
  auto lease = pool.Acquire();
  EXPECT_TRUE(lease) << lease.error().message;
  if (!lease) return rows;
  // Only manual drugs travel: each station imports the catalogue itself.
  auto stmt = database::Stmt::Prepare(
      lease->get(), "SELECT * FROM " + table + (table == "drugs" ? " WHERE is_manual = 1" : ""));
  EXPECT_TRUE(stmt) << table << ": " << stmt.error().message;
  if (!stmt) return rows;
  std::vector<std::string> names;
  for (int c = 0; c < stmt->ColumnCount(); ++c) names.emplace_back(sqlite3_column_name(stmt->get(), c));
  std::vector<std::map<std::string, std::string>> read;
  for (;;) {
    auto more = stmt->Step();
    EXPECT_TRUE(more) << more.error().message;
    if (!more || !*more) break;
    std::map<std::string, std::string> row;
    for (int c = 0; c < stmt->ColumnCount(); ++c) {
      if (kLocalColumns.contains(names[c])) continue;
      // Each station seeds the default grants at its own start, and a grant both hold
      // keeps its first copy: the set of grants is what must match.
      if (table == "role_nav_access" && names[c] == "created_at") continue;
      const auto* text = sqlite3_column_text(stmt->get(), c);
      row[names[c]] = text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
    }
    read.push_back(std::move(row));
  }
  stmt = database::Stmt();
  lease = database::Lease();
  for (auto& row : read) {
    if (auto drug = row.find("drug_uuid"); drug != row.end() && drug->second != "NULL") {
      auto catalog = models::QueryOne<std::optional<std::string>>(
          pool, "SELECT catalog_id FROM drugs WHERE uuid = ?", drug->second);
      if (catalog && *catalog) drug->second = "catalogue " + **catalog;
    }
    std::string line;
    for (const auto& [name, value] : row) line += name + "=" + value + "; ";
    rows.push_back(std::move(line));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The tables of the restored kinds this build applies.
std::vector<std::string> AppliedTables() {
  std::vector<std::string> tables;
  for (const auto& texts : sync::RestoreOrder()) {
    const auto* kind = sync::wire::KindOfPushKey(texts.push_key);
    if (const auto* entry = Kinds().Find(*kind); entry != nullptr && entry->restore.apply) {
      tables.emplace_back(kind->entity_type);
    }
  }
  return tables;
}

std::map<std::string, std::vector<std::string>> DumpAll(database::Pool& pool) {
  std::map<std::string, std::vector<std::string>> all;
  for (const auto& table : AppliedTables()) all[table] = Dump(pool, table);
  return all;
}

constexpr std::string_view kAt = "2026-03-02T09:00:00.000Z";

// A small clinic with a row of every kind: the patients' photo, a doctor's account, her
// practitioner, schedule, template, favourite and usage, two services one a part of the
// other, a convention covering one, a manual drug, a notification, and for each patient
// the clinical records, an appointment with its service, its consultation with an
// attachment, a prescription naming a catalogue drug, a paid bill, a document, a
// laboratory request and a place on the waiting list.
Status PutClinic(EngineStation& s, int patients) {
  std::string sql = fmt::format(
      "INSERT INTO uploads (uuid, filename, mime_type, size, created_at, updated_at) VALUES "
      "('up-photo', 'photo-1.jpg', 'image/jpeg', 2048, '{0}', '{0}');"
      "INSERT INTO employees (uuid, employee_number, role_id, username, full_name, "
      "password_hash, created_at, updated_at) VALUES ('emp-1', 1, (SELECT id FROM roles WHERE "
      "name = 'doctor'), 'amina', 'Dr Amina', "
      "'$argon2id$v=19$m=65536,t=1,p=4$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA', '{0}', '{0}');"
      "INSERT INTO practitioners (uuid, full_name, full_name_arabic, specialty, employee_uuid, "
      "created_at, updated_at) VALUES ('dr-1', 'Dr Amina', 'د. أمينة', 'Généraliste', 'emp-1', "
      "'{0}', '{0}');"
      "INSERT INTO services (uuid, slug, name, category, price, created_at, updated_at) VALUES "
      "('svc-1', 'consultation', 'Consultation', 'consultation', 1500, '{0}', '{0}');"
      "INSERT INTO conventions (uuid, name, payer_type, coverage_value, created_at, "
      "updated_at) VALUES ('conv-1', 'CNAS', 'cnas', 80, '{0}', '{0}');"
      "INSERT INTO services (uuid, slug, name, category, price, created_at, updated_at) VALUES "
      "('svc-2', 'ecg', 'ECG', 'exam', 800, '{0}', '{0}');"
      "INSERT INTO convention_services (uuid, convention_uuid, service_uuid, created_at) "
      "VALUES ('cs-1', 'conv-1', 'svc-1', '{0}');"
      "INSERT INTO service_components (uuid, service_uuid, component_service_uuid, "
      "created_at) VALUES ('sc-1', 'svc-1', 'svc-2', '{0}');"
      "INSERT INTO drugs (uuid, brand, dci, form, dosage, is_manual, origin, created_at, "
      "updated_at) VALUES ('drug-m1', 'SIROP MAISON', 'PARACETAMOL', 'SIROP', '120MG/5ML', 1, "
      "'manual', '{0}', '{0}');"
      "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid, created_at) "
      "VALUES ('dr-1', (SELECT uuid FROM drugs WHERE catalog_id = '3f2a9c4d1e7b8a06'), '{0}');"
      "INSERT INTO practitioner_drug_usage (practitioner_uuid, drug_uuid, use_count, "
      "last_used_at, created_at, updated_at) VALUES ('dr-1', (SELECT uuid FROM drugs WHERE "
      "catalog_id = '3f2a9c4d1e7b8a06'), 3, '{0}', '{0}', '{0}');"
      "INSERT INTO document_templates (uuid, practitioner_uuid, doc_type, name, body, "
      "created_at, updated_at) VALUES ('tpl-1', 'dr-1', 'certificate', 'Certificat', "
      "'Je soussigné', '{0}', '{0}');"
      "INSERT INTO staff_schedules (uuid, employee_uuid, day_of_week, start_time, end_time, "
      "created_at, updated_at) VALUES ('sch-1', 'emp-1', 1, '08:00', '12:00', '{0}', '{0}');",
      kAt);
  for (int i = 0; i < patients; ++i) {
    sql += fmt::format(
        "INSERT INTO patients (uuid, first_name, last_name, phone_number, photo_uuid, "
        "created_at, updated_at) VALUES ('pat-{0}', 'Prenom{0}', 'Nom{0}', '0550{0:06}', {1}, "
        "'{2}', '{2}');"
        "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, scheduled_at, "
        "status, created_at, updated_at) VALUES ('appt-{0}', 'pat-{0}', 'dr-1', "
        "'2026-03-0{3}T10:00:00.000Z', 'done', '{2}', '{2}');"
        "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, practitioner_uuid, "
        "consultation_date, motif, created_at, updated_at) VALUES ('cons-{0}', 'pat-{0}', "
        "'appt-{0}', 'dr-1', '2026-03-0{3}T10:10:00.000Z', 'Fièvre', '{2}', '{2}');"
        "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, practitioner_uuid, "
        "ordonnance_number, prescribed_at, created_at, updated_at) VALUES ('rx-{0}', "
        "'cons-{0}', 'pat-{0}', 'dr-1', 'ORD-{0:04}', '{2}', '{2}', '{2}');"
        "INSERT INTO prescription_items (uuid, prescription_uuid, drug_uuid, dci, dose, "
        "duration, created_at, updated_at) VALUES ('rxi-{0}', 'rx-{0}', (SELECT uuid FROM "
        "drugs WHERE catalog_id = '3f2a9c4d1e7b8a06'), 'PARACETAMOL', '1 cp', '5 jours', "
        "'{2}', '{2}');"
        "INSERT INTO patient_allergies (uuid, patient_uuid, allergen, severity, created_at, "
        "updated_at) VALUES ('alg-{0}', 'pat-{0}', 'Pénicilline', 'severe', '{2}', '{2}');"
        "INSERT INTO patient_conditions (uuid, patient_uuid, condition, status, created_at, "
        "updated_at) VALUES ('cnd-{0}', 'pat-{0}', 'Asthme', 'active', '{2}', '{2}');"
        "INSERT INTO patient_convention_enrollments (uuid, patient_uuid, convention_uuid, "
        "member_number, created_at, updated_at) VALUES ('enr-{0}', 'pat-{0}', 'conv-1', "
        "'M{0:05}', '{2}', '{2}');"
        "INSERT INTO patient_emergency_contacts (uuid, patient_uuid, full_name, phone, "
        "created_at, updated_at) VALUES ('ec-{0}', 'pat-{0}', 'Proche{0}', '0661{0:06}', "
        "'{2}', '{2}');"
        "INSERT INTO patient_medical_history (uuid, patient_uuid, type, title, event_date, "
        "created_at, updated_at) VALUES ('mh-{0}', 'pat-{0}', 'surgery', 'Appendicectomie', "
        "'2019-05-0{3}', '{2}', '{2}');"
        "INSERT INTO patient_medications (uuid, patient_uuid, drug_name, dosage, created_at, "
        "updated_at) VALUES ('med-{0}', 'pat-{0}', 'Ventoline', '2 bouffées', '{2}', '{2}');"
        "INSERT INTO patient_vaccinations (uuid, patient_uuid, vaccine_name, administered_at, "
        "created_at, updated_at) VALUES ('vac-{0}', 'pat-{0}', 'BCG', '2026-01-0{3}', '{2}', "
        "'{2}');"
        "INSERT INTO consultation_attachments (uuid, consultation_uuid, upload_uuid, label, "
        "created_at, updated_at) VALUES ('att-{0}', 'cons-{0}', 'up-photo', 'Radio', '{2}', "
        "'{2}');"
        "INSERT INTO visit_services (uuid, appointment_uuid, service_uuid, name, category, "
        "unit_price, created_at, updated_at) VALUES ('vs-{0}', 'appt-{0}', 'svc-1', "
        "'Consultation', 'consultation', 1500, '{2}', '{2}');"
        "INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
        "practitioner_uuid, consultation_uuid, subtotal_amount, total_amount, "
        "patient_share_amount, amount_paid, status, created_at, updated_at) VALUES ('pay-{0}', "
        "'PAY-2026-{0:05}', 'appt-{0}', 'pat-{0}', 'dr-1', 'cons-{0}', 1500, 1500, 1500, 1500, "
        "'paid', '{2}', '{2}');"
        "INSERT INTO payment_line_items (uuid, payment_uuid, visit_service_uuid, label, "
        "category, unit_price, quantity, line_total, created_at, updated_at) VALUES "
        "('pli-{0}', 'pay-{0}', 'vs-{0}', 'Consultation', 'consultation', 1500, 1, 1500, "
        "'{2}', '{2}');"
        "INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_method, "
        "payment_date, created_at, updated_at) VALUES ('ptx-{0}', 'pay-{0}', 1500, 'cash', "
        "'{2}', '{2}', '{2}');"
        "INSERT INTO payment_revisions (uuid, payment_uuid, reason, line_items_snapshot, "
        "subtotal_amount, surcharge_amount, total_amount, patient_share_amount, "
        "insurer_share_amount, mutuelle_share_amount, created_at) VALUES ('prv-{0}', "
        "'pay-{0}', 'created', '[]', 1500, 0, 1500, 1500, 0, 0, '{2}');"
        "INSERT INTO documents (uuid, document_number, patient_uuid, practitioner_uuid, "
        "consultation_uuid, template_uuid, doc_type, title, body, issued_at, created_at, "
        "updated_at) VALUES ('doc-{0}', 'DOC-2026-{0:05}', 'pat-{0}', 'dr-1', 'cons-{0}', "
        "'tpl-1', 'certificate', 'Certificat', 'Je soussigné', '{2}', '{2}', '{2}');"
        "INSERT INTO lab_requests (uuid, request_number, consultation_uuid, patient_uuid, "
        "practitioner_uuid, requested_at, created_at, updated_at) VALUES ('lab-{0}', "
        "'LAB-2026-{0:05}', 'cons-{0}', 'pat-{0}', 'dr-1', '{2}', '{2}', '{2}');"
        "INSERT INTO lab_request_items (uuid, lab_request_uuid, name, category, created_at, "
        "updated_at) VALUES ('labi-{0}', 'lab-{0}', 'NFS', 'hematology', '{2}', '{2}');"
        "INSERT INTO waitlist (uuid, patient_uuid, practitioner_uuid, reason, created_at, "
        "updated_at) VALUES ('wl-{0}', 'pat-{0}', 'dr-1', 'Contrôle', '{2}', '{2}');",
        i, i == 0 ? "'up-photo'" : "NULL", kAt, 1 + i % 9);
  }
  sql += fmt::format(
      "INSERT INTO notifications (uuid, type, severity, patient_uuid, patient_name, "
      "occurred_at, dedupe_key, created_at, updated_at) VALUES ('ntf-1', 'missed_appointment', "
      "'warning', 'pat-0', 'Prenom0 Nom0', '{0}', 'missed_appointment:appt-0', '{0}', '{0}');",
      kAt);
  return s.Exec(sql);
}

// The events the bridge would send, their payloads in order.
class Events {
 public:
  Events() {
    emitter.SetSink([this](std::string frame) {
      Json event = Json::parse(frame);
      std::function<void(const Json&)> hook;
      {
        std::lock_guard lock(mu_);
        EXPECT_EQ(event["event"], "sync:restore-progress");
        payloads_.push_back(event["data"]);
        hook = on_event;
      }
      if (hook) hook(event["data"]);
    });
    emitter.SetReady(true);
  }
  std::vector<Json> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(payloads_, {});
  }
  bridge::EventEmitter emitter;
  // Called with each payload on the run's own thread.
  std::function<void(const Json&)> on_event;

 private:
  std::mutex mu_;
  std::vector<Json> payloads_;
};

class CloudRestoreRun : public ::testing::Test {
 public:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    Fresh();
  }

  // A service of its own with one account, for each case of a table.
  void Fresh() {
    service_.reset();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
  }

  std::unique_ptr<EngineStation> Station(std::string installation, bool credentials = true) {
    EngineStation::Options o;
    o.installation_id = std::move(installation);
    o.credentials = credentials;
    o.kinds = [](sync::KindRegistry& kinds) { ASSERT_TRUE(sync::RegisterKinds(kinds)); };
    auto s = EngineStation::Start(*service_, account_, o);
    EXPECT_TRUE(s) << s.error().message;
    if (!s) return nullptr;
    // Every station has the embedded catalogue, as its start-up imports it.
    auto reseed = routes::drugs::CloudRestoreReseed((*s)->pool());
    EXPECT_TRUE(reseed.interaction_classes());
    EXPECT_TRUE(reseed.drug_catalogue());
    return std::move(*s);
  }

  std::unique_ptr<sync::RestoreService> Restorer(EngineStation& s, Events* events = nullptr) {
    sync::RestoreServiceOptions o;
    o.data_dir = s.dir();
    o.reseed = routes::drugs::CloudRestoreReseed(s.pool());
    o.kinds = &Kinds();
    auto service = sync::NewRestoreService(s.pool(), s.credentials(), s.client_options(), o);
    if (events != nullptr) service->Startup(&events->emitter);
    return service;
  }

  // The source clinic, synced: rounds until a round pushes nothing more.
  std::unique_ptr<EngineStation> SyncedClinic(int patients = 12) {
    auto source = Station("inst-source");
    if (!source) return nullptr;
    auto put = PutClinic(*source, patients);
    EXPECT_TRUE(put) << put.error().message;
    for (int round = 0; round < 3; ++round) EXPECT_TRUE(source->engine().tick());
    return source;
  }

  // Writes into the service's own store: the document of one stored row.
  void EditStored(const std::string& kind, const std::string& id, const std::string& json_set) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((service_->data_dir() / "cloud.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const std::string sql = fmt::format(
        "UPDATE sync_rows SET document = json_set(document, {}) WHERE account_id = '{}' AND "
        "kind = '{}' AND id = '{}'",
        json_set, account_.id, kind, id);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error != nullptr ? error : "");
    EXPECT_EQ(sqlite3_changes(db), 1) << kind << " " << id;
    sqlite3_free(error);
    sqlite3_close(db);
  }

  int RestoreReads() const {
    std::string log = service_->Log();
    int n = 0;
    for (auto at = log.find("/restore"); at != std::string::npos; at = log.find("/restore", at + 1))
      ++n;
    return n;
  }

  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
};

std::vector<Json> ExpectedEvents() {
  std::vector<Json> want;
  auto add = [&](std::string_view stage, std::string_view entity, int step) {
    sync::RestoreProgress p;
    p.stage = stage;
    p.entityName = entity;
    p.step = step;
    p.totalSteps = 74;
    p.progress = static_cast<double>(step) / 74 * 100;
    want.push_back(jsonrec::ToJson(p));
  };
  int step = 0;
  for (const auto& k : sync::RestoreOrder()) add("fetching", k.push_key, ++step);
  for (const auto& k : sync::RestoreOrder()) add("applying", k.push_key, ++step);
  for (int i = 0; i < 4; ++i) add("reseeding", "", ++step);
  add("done", "", 74);
  return want;
}

// The whole clinic comes back: every row of every applied kind as the source holds it,
// the prescription's catalogue drug included, with the events of a whole run.
TEST_F(CloudRestoreRun, AFreshStationGetsTheWholeClinicBackTableByTable) {
  auto source = SyncedClinic();
  ASSERT_TRUE(source);
  auto fresh = Station("inst-fresh");
  ASSERT_TRUE(fresh);
  Events events;
  auto restore = Restorer(*fresh, &events);

  auto available = restore->CheckCloudRestoreAvailable();
  ASSERT_TRUE(available) << available.error().message;
  EXPECT_TRUE(*available);
  ASSERT_TRUE(restore->RestoreFromCloud()) << restore->status().error;

  auto want = DumpAll(source->pool());
  auto got = DumpAll(fresh->pool());
  for (const auto& [table, rows] : want) {
    EXPECT_FALSE(rows.empty()) << table << ": the generated clinic has none";
    EXPECT_EQ(got[table], rows) << table;
  }
  EXPECT_EQ(events.Take(), ExpectedEvents());
  EXPECT_EQ(jsonrec::ToJson(restore->status()), ExpectedEvents().back());
  // The staging file went with the run.
  for (const auto& entry : fs::directory_iterator(fresh->dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(sync::kStagingPrefix))
        << entry.path();
  }
}

// An empty cloud: 35 empty fetches, an empty transaction, the reseed, and a whole run.
TEST_F(CloudRestoreRun, AnEmptyCloudStillRunsEveryStep) {
  auto fresh = Station("inst-fresh");
  ASSERT_TRUE(fresh);
  Events events;
  auto restore = Restorer(*fresh, &events);
  auto available = restore->CheckCloudRestoreAvailable();
  ASSERT_TRUE(available) << available.error().message;
  EXPECT_FALSE(*available);
  auto before = DumpAll(fresh->pool());
  ASSERT_TRUE(restore->RestoreFromCloud()) << restore->status().error;
  EXPECT_EQ(events.Take(), ExpectedEvents());
  EXPECT_EQ(DumpAll(fresh->pool()), before);
}

// Where a run fails, what the clinic's database keeps, and the one event that says so.
TEST_F(CloudRestoreRun, AFailedRunLeavesTheDatabaseAsTheTableSays) {
  struct Case {
    std::string name;
    std::function<void(CloudRestoreRun&, EngineStation& fresh, Events&)> fault;
    std::string error_prefix;  // empty: no event at all
    bool rows_kept;            // the restored rows stay (committed)
    bool credentials = true;
  };
  const std::vector<Case> cases = {
      {"the service stops while conventions are fetched",
       [](CloudRestoreRun& t, EngineStation&, Events& events) {
         events.on_event = [&t](const Json& p) {
           if (p.value("entityName", "") == "services") {
             EXPECT_TRUE(t.service_->Stop());
           }
         };
       },
       "failed to fetch conventions: ", false},
      {"a stored patient's updatedAt does not read",
       [](CloudRestoreRun& t, EngineStation&, Events&) {
         t.EditStored("patients", "pat-3", "'$.updatedAt', 'the third of March'");
       },
       "failed to restore patient pat-3: ", false},
      {"the reseed's interaction pairs cannot be written",
       [](CloudRestoreRun&, EngineStation& fresh, Events&) {
         ASSERT_TRUE(fresh.Exec("DELETE FROM drug_interaction_pairs;"
                                "CREATE TRIGGER refuse_pairs BEFORE INSERT ON "
                                "drug_interaction_pairs BEGIN SELECT RAISE(ABORT, "
                                "'pairs refused'); END"));
       },
       "failed to reseed interaction pairs: ", true},
      {"no account credentials", [](CloudRestoreRun&, EngineStation&, Events&) {}, "", false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    auto source = SyncedClinic(6);
    ASSERT_TRUE(source);
    auto fresh = Station("inst-fresh-" + std::to_string(&c - cases.data()), c.credentials);
    ASSERT_TRUE(fresh);
    Events events;
    auto restore = Restorer(*fresh, &events);
    c.fault(*this, *fresh, events);
    const auto before = DumpAll(fresh->pool());
    const int reads = RestoreReads();

    Status run = restore->RestoreFromCloud();
    ASSERT_FALSE(run);
    const auto payloads = events.Take();
    if (c.error_prefix.empty()) {
      EXPECT_EQ(run.error().message, "account credentials are missing");
      EXPECT_TRUE(payloads.empty());
      EXPECT_EQ(RestoreReads(), reads) << "nothing is sent";
      EXPECT_EQ(jsonrec::ToJson(restore->status()), jsonrec::ToJson(sync::RestoreProgress{}));
    } else {
      EXPECT_TRUE(run.error().message.starts_with(c.error_prefix)) << run.error().message;
      ASSERT_FALSE(payloads.empty());
      // The error event carries its text and nothing else.
      EXPECT_EQ(payloads.back(), (Json{{"stage", "error"},
                                       {"step", 0},
                                       {"totalSteps", 0},
                                       {"progress", 0.0},
                                       {"error", run.error().message}}));
      for (std::size_t i = 0; i + 1 < payloads.size(); ++i) EXPECT_NE(payloads[i]["stage"], "error");
    }
    const auto after = DumpAll(fresh->pool());
    if (c.rows_kept) {
      EXPECT_EQ(after, DumpAll(source->pool()));
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// Reconcile mode on a station whose database came back from a bundle of its own: only news
// is recorded. The station restored here is the source itself, as its bundle would be.
TEST_F(CloudRestoreRun, ReconcileModeRecordsOnlyNews) {
  struct Case {
    std::string name;
    std::string edit;  // json_set arguments for patient pat-2 in the service's store
    int runs;
    std::string first_name;  // pat-2's afterwards
    int conflicts;           // rows in sync_conflicts
    int flagged;             // patients flagged
  };
  const std::string later = "2026-03-05T09:00:00.000Z";
  const std::vector<Case> cases = {
      {"a newer cloud copy overwrites", "'$.firstName', 'Yasmine', '$.updatedAt', '" + later + "'",
       1, "Yasmine", 0, 0},
      {"every row unchanged in the cloud", "", 1, "Prenom2", 0, 0},
      {"the same time with other content", "'$.firstName', 'Yasmine'", 1, "Prenom2", 1, 1},
      {"the reconciliation run twice", "'$.firstName', 'Yasmine'", 2, "Prenom2", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    auto station = SyncedClinic(6);
    ASSERT_TRUE(station);
    if (!c.edit.empty()) EditStored("patients", "pat-2", c.edit);
    auto restore = Restorer(*station);
    for (int i = 0; i < c.runs; ++i) {
      ASSERT_TRUE(restore->ReconcileAfterLocalRestore()) << restore->status().error;
    }
    EXPECT_EQ(station->Value("SELECT first_name FROM patients WHERE uuid = 'pat-2'"), c.first_name);
    EXPECT_EQ(station->Value("SELECT count(*) FROM sync_conflicts"), std::to_string(c.conflicts));
    EXPECT_EQ(station->Value("SELECT count(*) FROM patients WHERE has_unresolved_conflict = 1"),
              std::to_string(c.flagged));
    if (c.conflicts > 0) {
      EXPECT_EQ(station->Value("SELECT entity_type || ' ' || entity_uuid || ' ' || kept_source "
                               "FROM sync_conflicts"),
                "patients pat-2 local");
    }
    // The same run with the flag off keeps the local copy and records nothing.
    if (c.conflicts == 0) {
      ASSERT_TRUE(restore->RestoreFromCloud());
      EXPECT_EQ(station->Value("SELECT count(*) FROM sync_conflicts"), "0");
    }
  }
}

// A run during a run is refused at once and changes nothing of the first.
TEST_F(CloudRestoreRun, ASecondRunDuringTheFirstIsRefused) {
  auto source = SyncedClinic(3);
  ASSERT_TRUE(source);
  auto fresh = Station("inst-fresh");
  ASSERT_TRUE(fresh);
  Events events;
  auto restore = Restorer(*fresh, &events);
  std::promise<void> first_event, go_on;
  std::shared_future<void> released = go_on.get_future().share();
  std::atomic<bool> once{false};
  events.on_event = [&](const Json&) {
    if (once.exchange(true)) return;
    first_event.set_value();
    released.wait();
  };
  auto first = std::async(std::launch::async, [&] { return restore->RestoreFromCloud(); });
  first_event.get_future().wait();
  EXPECT_TRUE(restore->Running());
  Status second = restore->ReconcileAfterLocalRestore();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "a cloud restore is already running");
  go_on.set_value();
  ASSERT_TRUE(first.get());
  EXPECT_FALSE(restore->Running());
  EXPECT_EQ(events.Take(), ExpectedEvents());
}

}  // namespace
}  // namespace norvessa::testing
