// One clinic station for the convergence run, as a program the runner can kill at any
// moment and start again on the same folder: its file database built from the real schema,
// the clinic's own services writing a seeded workload between rounds, and the real sync
// engine run round after round through its round call. It serves no LAN, so it takes no
// port and announces nothing.
//
//   station_driver --dir DIR --url URL --ca FILE --account ID --key KEY --installation ID
//                  --cloud-key BASE64 --seed N --index 0|1 [--rounds N] [--phase-fd FD]
//                  [--settle] [--dump FILE] [--dump-cloud FILE] [--clock-file FILE]
//                  [--copy-at N --stop-at N]
//
// Work (the default): rounds until the journal counts --rounds finished ones; before each
// round a few writes, each journalled once committed. The round's phases go to --phase-fd as
// "<phase> <round>" lines (prepare, send, settle, done), so the runner can aim its kills,
// then "skew <round> <seconds>", the clock skew the engine measured. --clock-file: a file
// holding milliseconds by which the station's device clock is moved.
// --copy-at: before that round, a copy of the database (SQLite's online backup) into
// copy.db; --stop-at: after that round's writes, before its round call, the driver exits
// with status 3 so that the runner puts the copy back; started again on the copy (a
// "reconcile" file beside it), it reconciles as a station does after a local restore.
// --settle: no writes; one round per "round" line on standard input, answered with
// "quiet <0|1> held <n> quarantined <n>". --dump: every synchronised row of the station as
// its wire record, and into FILE.images each upload's image as "<uuid>\t<SHA-256>" (fetched
// from the service first when the station lacks it); --dump-cloud: every record the service
// holds for the account, pulled from the start under this installation id.

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <any>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/database/models/queries.h"
#include "core/database/models/query.h"
#include "core/database/pool.h"
#include "core/database/schema/schema.h"
#include "core/database/sync/runner.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "core/protect/protect.h"
#include "modules/deviceauth/crypto.h"
#include "modules/deviceauth/manager.h"
#include "modules/imagestore/imagestore.h"
#include "modules/server/images.h"
#include "modules/sync/convert.h"
#include "modules/sync/engine.h"
#include "modules/sync/family.h"
#include "modules/sync/holds.h"
#include "modules/sync/kinds/appointments.h"
#include "modules/sync/kinds/consultation_attachments.h"
#include "modules/sync/kinds/consultations.h"
#include "modules/sync/kinds/convention_services.h"
#include "modules/sync/kinds/conventions.h"
#include "modules/sync/kinds/document_templates.h"
#include "modules/sync/kinds/documents.h"
#include "modules/sync/kinds/drugs.h"
#include "modules/sync/kinds/employees.h"
#include "modules/sync/kinds/lab_request_items.h"
#include "modules/sync/kinds/lab_requests.h"
#include "modules/sync/kinds/notifications.h"
#include "modules/sync/kinds/patient_allergies.h"
#include "modules/sync/kinds/patient_conditions.h"
#include "modules/sync/kinds/patient_convention_enrollments.h"
#include "modules/sync/kinds/patient_emergency_contacts.h"
#include "modules/sync/kinds/patient_medical_history.h"
#include "modules/sync/kinds/patient_medications.h"
#include "modules/sync/kinds/patient_vaccinations.h"
#include "modules/sync/kinds/patients.h"
#include "modules/sync/kinds/payment_line_items.h"
#include "modules/sync/kinds/payment_revisions.h"
#include "modules/sync/kinds/payment_transactions.h"
#include "modules/sync/kinds/payments.h"
#include "modules/sync/kinds/practitioner_drug_favorites.h"
#include "modules/sync/kinds/practitioner_drug_usage.h"
#include "modules/sync/kinds/practitioners.h"
#include "modules/sync/kinds/prescription_items.h"
#include "modules/sync/kinds/prescriptions.h"
#include "modules/sync/kinds/role_nav_access.h"
#include "modules/sync/kinds/service_components.h"
#include "modules/sync/kinds/services.h"
#include "modules/sync/kinds/staff_schedules.h"
#include "modules/sync/kinds/sync_deletions.h"
#include "modules/sync/kinds/uploads.h"
#include "modules/sync/kinds/visit_services.h"
#include "modules/sync/kinds/waitlist.h"
#include "modules/sync/push_confirm.h"
#include "modules/sync/restore.h"
#include "routes/appointments/services.h"
#include "routes/consultations/services.h"
#include "routes/conventions/services.h"
#include "routes/documents/services.h"
#include "routes/lab_requests/services.h"
#include "routes/patients/services.h"
#include "routes/payments/services.h"
#include "routes/visit_services/services.h"
#include "routes/prescriptions/services.h"
#include "routes/uploads/services.h"
#include "tests/sync/convergence/journal.h"
#include "tests/sync/convergence/records.h"

namespace norvessa::convergence {
namespace {

namespace fs = std::filesystem;
namespace wire = sync::wire;

// Reference rows both stations hold from the start, alike to the byte, so that what each
// pushes of them the service takes as the same copy.
constexpr std::string_view kSeedTime = "2026-01-01T00:00:00.000Z";
constexpr std::string_view kEmployee = "emp-conv";
constexpr std::string_view kPractitioner = "prac-conv";
const std::vector<std::string> kServices = {"svc-1", "svc-2", "svc-3"};
const std::vector<std::string> kConventions = {"conv-1", "conv-2"};
const std::vector<std::string> kDrugs = {"drug-1", "drug-2", "drug-3"};

std::string SeedSql() {
  std::string sql = fmt::format(
      "INSERT INTO employees (uuid, employee_number, role_id, username, full_name, "
      "password_hash, created_at, updated_at) SELECT '{0}', 20001, r.id, 'conv', "
      "'Convergence', 'x', '{1}', '{1}' FROM roles r WHERE r.name = 'admin';"
      "INSERT INTO practitioners (uuid, full_name, employee_uuid, created_at, updated_at) "
      "VALUES ('{2}', 'Dr Convergence', '{0}', '{1}', '{1}');",
      kEmployee, kSeedTime, kPractitioner);
  for (const auto& s : kServices) {
    sql += fmt::format(
        "INSERT INTO services (uuid, slug, name, category, is_manual, created_at, updated_at) "
        "VALUES ('{0}', '{0}', 'Service {0}', 'consultation', 1, '{1}', '{1}');",
        s, kSeedTime);
  }
  for (const auto& c : kConventions) {
    sql += fmt::format(
        "INSERT INTO conventions (uuid, name, payer_type, created_at, updated_at) "
        "VALUES ('{0}', 'Convention {0}', 'insurer', '{1}', '{1}');",
        c, kSeedTime);
  }
  for (const auto& d : kDrugs) {
    sql += fmt::format(
        "INSERT INTO drugs (uuid, brand, is_manual, created_at, updated_at) "
        "VALUES ('{0}', 'Drug {0}', 1, '{1}', '{1}');",
        d, kSeedTime);
  }
  return sql;
}

struct Args {
  std::string dir, url, ca, account, key, installation, cloud_key, dump, dump_cloud, clock_file;
  std::uint64_t seed = 1;
  int index = 0;
  std::int64_t rounds = 0;
  std::int64_t copy_at = 0, stop_at = 0;
  int phase_fd = -1;
  bool settle = false;
};

Result<Args> ParseArgs(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--settle") {
      a.settle = true;
      continue;
    }
    if (i + 1 >= argc) return Failf("{} needs a value", flag);
    std::string v = argv[++i];
    if (flag == "--dir")
      a.dir = v;
    else if (flag == "--url")
      a.url = v;
    else if (flag == "--ca")
      a.ca = v;
    else if (flag == "--account")
      a.account = v;
    else if (flag == "--key")
      a.key = v;
    else if (flag == "--installation")
      a.installation = v;
    else if (flag == "--cloud-key")
      a.cloud_key = v;
    else if (flag == "--seed")
      a.seed = std::stoull(v);
    else if (flag == "--index")
      a.index = std::stoi(v);
    else if (flag == "--rounds")
      a.rounds = std::stoll(v);
    else if (flag == "--copy-at")
      a.copy_at = std::stoll(v);
    else if (flag == "--stop-at")
      a.stop_at = std::stoll(v);
    else if (flag == "--phase-fd")
      a.phase_fd = std::stoi(v);
    else if (flag == "--dump")
      a.dump = v;
    else if (flag == "--dump-cloud")
      a.dump_cloud = v;
    else if (flag == "--clock-file")
      a.clock_file = v;
    else
      return Failf("unknown flag {}", flag);
  }
  if (a.dir.empty()) return Failf("--dir is required");
  return a;
}

// The station's device clock: the system's, moved by the milliseconds the runner writes into
// a file (read at every reading, so a run can set the station's clock back and forward).
class OffsetClock final : public Clock {
 public:
  explicit OffsetClock(std::string file) : file_(std::move(file)) {}
  TimePoint Now() const override {
    long long ms = 0;
    if (!file_.empty()) {
      std::ifstream in(file_);
      in >> ms;
    }
    return SystemClock().Now() + std::chrono::milliseconds(ms);
  }

 private:
  std::string file_;
};

// ---- the round as the driver watches it ----

struct Watch {
  JournalWriter* journal = nullptr;
  std::int64_t round = 0;
  int phase_fd = -1;
  std::string last_phase;
  std::size_t pushed = 0, pulled = 0;
  std::set<std::string> expected;  // this round's, so a clash is journalled once a round

  void Phase(std::string_view name) {
    if (last_phase == name || phase_fd < 0) return;
    last_phase = std::string(name);
    std::string line = fmt::format("{} {}\n", name, round);
    (void)!::write(phase_fd, line.data(), line.size());
  }
  void Expect(std::string_view entity_type, std::string_view id, std::string_view kept,
              const Json& discarded) {
    std::string line =
        fmt::format("X {} {} {} {} {}", round, entity_type, id, kept, discarded.dump());
    if (!expected.insert(line).second || journal == nullptr) return;
    journal->Line(line);
  }
};

template <class Traits>
std::optional<std::string> TimeOf(const Json& record) {
  auto it = record.find(std::string(Traits::kKind->time_key));
  if (it == record.end() || !it->is_string()) return std::nullopt;
  auto t = helpers::NormalizeISOTimestamp(it->get<std::string>());
  if (!t) return std::nullopt;
  return *t;
}

// A pulled copy the station's newer or equally new different copy keeps out.
template <class Traits>
void ExpectKeptLocal(models::Queries& q, Watch& watch, const Json& pulled) {
  using Wire = typename Traits::Wire;
  auto cloud = jsonrec::FromJson<Wire>(pulled);
  if (!cloud) return;
  auto local_row = Traits::ReadLocal(q, *cloud);
  if (!local_row) return;  // inserted, or held
  sync::LookupsOf<Traits> lookups;
  auto local = sync::family_detail::ToWire<Traits>(q, *local_row, lookups);
  if (!local) return;
  auto cloud_time = TimeOf<Traits>(pulled);
  auto local_time = TimeOf<Traits>(jsonrec::ToJson(*local));
  if (!cloud_time || !local_time || *cloud_time > *local_time) return;
  if (sync::family_detail::StoreTheSame<Traits>(q, *local, *cloud, lookups)) return;
  watch.Expect(Traits::kKind->entity_type, cloud->id, sync::kKeptLocal, jsonrec::ToJson(*cloud));
}

// The kind's four operations, each preceded by what the driver journals of it: the phase,
// and every clash the answer brings that the rules make a conflict row of (a pushed row the
// service refused with a different copy; a pulled copy the station's newer or equally new
// different copy keeps out). Seen before the engine settles the answer, from the same rows.
template <class Kind>
Status AddWatched(sync::KindRegistry& registry, Watch& watch, bool last) {
  using Traits = sync::KindTraits<Kind>;
  using Row = typename Traits::Row;
  using Wire = typename Traits::Wire;
  sync::KindRegistry one;
  NV_RETURN_IF_ERROR(sync::RegisterKind<Kind>(one));
  sync::KindEntry entry = one.entries().front();
  const sync::KindOps inner = entry.ops;
  const wire::Kind& kind = *Traits::kKind;
  constexpr bool kCarriesOut = sync::family_detail::CarriesOut<Traits>;

  if (inner.prepare_push) {
    entry.ops.prepare_push = [inner, &watch](sync::KindCall& call) {
      watch.Phase("prepare");
      auto prepared = inner.prepare_push(call);
      if (prepared) watch.pushed += prepared->rows.size();
      return prepared;
    };
  }
  if (inner.prepare_pull) {
    entry.ops.prepare_pull = [inner, &watch, last](sync::KindCall& call) {
      watch.Phase("prepare");
      auto since = inner.prepare_pull(call);
      if (last) watch.Phase("send");
      return since;
    };
  }
  if (inner.apply_push) {
    // The kind by pointer: GCC wants a reference to a constant captured, clang calls that
    // capture needless.
    entry.ops.apply_push = [inner, &watch, kind = &kind](sync::KindCall& call,
                                                         const sync::PreparedPush& prepared,
                                                         const wire::PushKindResponse& answer) {
      watch.Phase("settle");
      const auto* copies =
          std::any_cast<std::map<std::string, Row, std::less<>>>(&prepared.local_copies);
      for (const Json& copy : answer.rejected) {
        if (copies == nullptr) break;
        const std::string id = copy.value("id", "");
        auto sent = copies->find(id);
        if (sent == copies->end()) continue;
        auto cloud = jsonrec::FromJson<Wire>(copy);
        if (!cloud) continue;
        sync::LookupsOf<Traits> lookups;
        auto local = sync::family_detail::ToWire<Traits>(call.q, sent->second, lookups);
        if (local && sync::family_detail::StoreTheSame<Traits>(call.q, *local, *cloud, lookups)) {
          continue;
        }
        watch.Expect(kind->entity_type, id, sync::kKeptCloud, sync::LocalRecordJson(sent->second));
      }
      return inner.apply_push(call, prepared, answer);
    };
  }
  if (inner.apply_pull) {
    entry.ops.apply_pull = [inner, &watch, kind = &kind](sync::KindCall& call,
                                                         const wire::PullKindResponse& answer) {
      watch.Phase("settle");
      watch.pulled += answer.rows.size();
      if (!kind->append_only && !kCarriesOut) {
        std::vector<Json> records = answer.rows;
        if (auto holds = models::QueryMany<std::string>(
                call.q.db(), "SELECT record FROM sync_pull_holds WHERE entity_type = ?",
                kind->entity_type)) {
          for (const auto& h : *holds) {
            Json held = Json::parse(h, nullptr, false);
            if (held.is_object()) records.push_back(std::move(held));
          }
        }
        for (const Json& pulled : records) ExpectKeptLocal<Traits>(call.q, watch, pulled);
      }
      return inner.apply_pull(call, answer);
    };
  }
  // The reconciliation after a restore keeps a newer different local copy the same way.
  if (entry.restore.reconcile && !kind.append_only && !kCarriesOut) {
    auto reconcile = entry.restore.reconcile;
    entry.restore.reconcile = [reconcile, &watch](models::Queries& q, const Json& row) {
      ExpectKeptLocal<Traits>(q, watch, row);
      return reconcile(q, row);
    };
  }
  return registry.Add(std::move(entry));
}

// Every synchronised row of one kind as its wire record, read through the kind's own feed
// from the zero cursor.
template <class Kind>
Status DumpKind(models::Queries& q, std::ostream& out) {
  using Traits = sync::KindTraits<Kind>;
  const wire::Kind& kind = *Traits::kKind;
  sync::PushCursor cursor{std::string(sync::kZeroCursor), 0};
  for (;;) {
    NV_ASSIGN_OR_RETURN(auto rows, Traits::Feed(q, cursor, 200));
    for (const auto& row : rows) {
      sync::LookupsOf<Traits> lookups;
      auto record = sync::family_detail::ToWire<Traits>(q, row, lookups);
      const sync::SentRow sent = Traits::Sent(row);
      cursor = sync::PushCursor{sent.time, sent.row};
      if (!record) {
        out << kind.entity_type << '\t' << sent.id << '\t' << "unconvertible\n";
        continue;
      }
      Json j = jsonrec::ToJson(*record);
      out << kind.entity_type << '\t' << RecordKey(kind, j) << '\t' << j.dump() << '\n';
    }
    if (rows.size() < 200) return Ok();
  }
}

template <class... Kinds>
struct KindList {
  static Status Register(sync::KindRegistry& registry, Watch& watch) {
    constexpr std::size_t n = sizeof...(Kinds);
    std::size_t i = 0;
    Status st = Ok();
    ((st ? (void)(st = AddWatched<Kinds>(registry, watch, ++i == n)) : (void)0), ...);
    return st;
  }
  static Status Dump(models::Queries& q, std::ostream& out) {
    Status st = Ok();
    ((st ? (void)(st = DumpKind<Kinds>(q, out)) : (void)0), ...);
    return st;
  }
};

namespace k = sync::kinds;
// The round's place order (kinds.cpp).
using AllKinds =
    KindList<k::Uploads, k::Employees, k::Services, k::Conventions, k::Practitioners, k::Patients,
             k::Appointments, k::Consultations, k::ConventionServices, k::ServiceComponents,
             k::RoleNavAccess, k::Drugs, k::PractitionerDrugFavorites, k::PractitionerDrugUsage,
             k::PatientAllergies, k::PatientConditions, k::PatientEmergencyContacts,
             k::PatientMedicalHistory, k::PatientVaccinations, k::Waitlist, k::StaffSchedules,
             k::DocumentTemplates, k::Payments, k::PaymentRevisions, k::PaymentTransactions,
             k::PaymentLineItems, k::Notifications, k::VisitServices, k::Prescriptions,
             k::LabRequests, k::Documents, k::PatientConventionEnrollments,
             k::ConsultationAttachments, k::PatientMedications, k::LabRequestItems,
             k::PrescriptionItems, k::SyncDeletions>;

// ---- the station ----

struct Deleted {
  std::string EntityType, EntityUuid, DeletedAt;
  static constexpr std::array<std::string_view, 3> kColumns{"entity_type", "entity_uuid",
                                                            "deleted_at"};
  auto Fields() { return models::Tie(EntityType, EntityUuid, DeletedAt); }
};

struct Link {
  std::string Uuid, ServiceUuid, CreatedAt;
  static constexpr std::array<std::string_view, 3> kColumns{"uuid", "service_uuid", "created_at"};
  auto Fields() { return models::Tie(Uuid, ServiceUuid, CreatedAt); }
};

struct Stored {
  std::string Uuid, Filename;
  static constexpr std::array<std::string_view, 2> kColumns{"uuid", "filename"};
  auto Fields() { return models::Tie(Uuid, Filename); }
};

Result<std::unique_ptr<database::Pool>> OpenDatabase(const fs::path& dir) {
  const fs::path file = dir / "app.db";
  const fs::path ready = dir / "ready";
  const bool fresh = !fs::exists(ready);
  if (fresh) {
    // A start killed before the seed was whole begins again from nothing.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  }
  database::PoolOptions options;
  options.open_string =
      database::testing::PlainOpenString(file, database::testing::MainPoolParameters());
  NV_ASSIGN_OR_RETURN(auto pool, database::Pool::Open(std::move(options)));
  if (fresh) {
    NV_RETURN_IF_ERROR(database::sync::ApplyMigrations(*pool, database::schema::MigrationFiles()));
    NV_RETURN_IF_ERROR(database::sync::ApplyDatabaseSchema(*pool, database::schema::TableFiles()));
    {
      NV_ASSIGN_OR_RETURN(database::Lease conn, pool->Acquire());
      NV_RETURN_IF_ERROR(database::ExecScript(conn.get(), SeedSql()));
    }
    models::Queries q(*pool);
    NV_RETURN_IF_ERROR(
        q.UpsertStationByUUID({"station-" + dir.filename().string(), "Desk", 1, "{}"}));
    NV_RETURN_IF_ERROR(WriteFileAtomic(ready, "1", 0600));
  }
  return pool;
}

class Station {
 public:
  Station(const Args& args, database::Pool& pool, JournalWriter& journal)
      : args_(args),
        pool_(pool),
        journal_(journal),
        patients_(pool),
        conventions_(pool),
        prescriptions_(pool),
        appointments_(pool),
        visits_(pool),
        consultations_(pool, appointments_, visits_.payments(), nullptr),
        labs_(pool),
        documents_(pool),
        uploads_(pool) {}

  Status Start() {
    deviceauth::ManagerOptions device;
    device.protector = &protector_;
    device.cloud_public_key = args_.cloud_key;
    device.machine_id = [] { return Result<std::string>("station-machine"); };
    fs::create_directories(fs::path(args_.dir) / "device");
    device_ = deviceauth::NewManager(fs::path(args_.dir) / "device", "https://localhost/",
                                     std::move(device));
    NV_RETURN_IF_ERROR(device_->DevicePublicKey());
    NV_ASSIGN_OR_RETURN(std::string ca, ReadFile(args_.ca));
    client_.server_url = args_.url;
    client_.app_version = "1.0.17";
    client_.keys = sync::KeysOf(device_);
    client_.ca_pem = std::move(ca);
    // The clock of its requests' timestamps and of the skew it measures.
    auto clock = std::make_shared<OffsetClock>(args_.clock_file);
    client_.clock = clock;

    images_ = std::make_shared<imagestore::ImageStore>(args_.dir, protector_);
    sync::EngineOptions engine;
    engine.images = images_;
    engine.timer = std::make_shared<sync::ManualWakeTimer>();
    engine.clock = client_.clock;
    NV_RETURN_IF_ERROR(AllKinds::Register(engine.kinds, watch_));
    NV_RETURN_IF_ERROR(AllKinds::Register(kinds_, watch_));
    watch_.journal = &journal_;
    watch_.phase_fd = args_.phase_fd;
    credentials_ = {args_.account, args_.key, args_.installation};
    const sync::CallCredentials creds = credentials_;
    engine_ = sync::NewEngine(
        pool_, args_.dir, [creds] { return Result<sync::CallCredentials>(creds); }, client_,
        std::move(engine));
    // What this station made, from its own journal: the other station's records are the
    // ones both hold once they have travelled.
    for (const auto& e : ReadJournal(JournalPath())) {
      if (e.tag == 'W') own_.insert(e.id);
      if (e.tag == 'R') finished_ = std::max(finished_, e.round);
      if (e.tag == 'C') copied_ = true;
      if (e.tag == 'S') stopped_ = true;
      if (e.tag == 'T') ++reconciles_;
    }
    if (fs::exists(ReconcileMarker())) NV_RETURN_IF_ERROR(ReconcileAfterRestore());
    return Ok();
  }

  // The folder's older copy of the database, taken with SQLite's online backup while the
  // station works; the runner puts it back over app.db once the station has stopped.
  static fs::path CopyPath(const fs::path& dir) { return dir / "copy.db"; }
  static fs::path ReconcileMarker(const fs::path& dir) { return dir / "reconcile"; }
  fs::path ReconcileMarker() const { return ReconcileMarker(args_.dir); }
  bool copied() const { return copied_; }
  bool stopped() const { return stopped_; }

  Status TakeCopy(std::int64_t round) {
    const fs::path target = CopyPath(args_.dir);
    const std::string part = target.string() + ".part";
    fs::remove(part);
    NV_ASSIGN_OR_RETURN(database::Lease conn, pool_.Acquire());
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(part.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
      sqlite3_close(copy);
      return Failf("cannot open the copy {}", part);
    }
    int rc = SQLITE_ERROR;
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", conn.get(), "main");
    if (backup != nullptr) {
      rc = sqlite3_backup_step(backup, -1);
      sqlite3_backup_finish(backup);
    }
    sqlite3_close(copy);
    if (rc != SQLITE_DONE) return Failf("the database copy failed: {}", sqlite3_errstr(rc));
    fs::rename(part, target);
    journal_.Line(fmt::format("C {}", round));
    copied_ = true;
    return Ok();
  }

  // As a station does after a local restore: the cloud's records brought in, its own newer
  // ones kept as conflicts, then every deletion record pulled again from the start. Until
  // both have succeeded the marker stays, and the next start does them again.
  Status ReconcileAfterRestore() {
    sync::RestoreServiceOptions options;
    options.data_dir = args_.dir;
    options.kinds = &kinds_;
    const sync::CallCredentials creds = credentials_;
    auto restore = sync::NewRestoreService(
        pool_, [creds] { return Result<sync::CallCredentials>(creds); }, client_,
        std::move(options));
    for (int attempt = 0;; ++attempt) {
      const std::int64_t mark = -(++reconciles_);
      journal_.Line(fmt::format("T {}", mark));
      watch_.round = mark;
      watch_.expected.clear();
      Status st = restore->ReconcileAfterLocalRestore();
      if (st) st = engine_->ResetDeletionsPullCursor();
      if (st) {
        journal_.Line(fmt::format("R {}", mark));
        fs::remove(ReconcileMarker());
        return Ok();
      }
      std::cerr << "reconcile after restore: " << st.error().message << "\n";
      if (attempt >= 20) return st;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  std::string JournalPath() const { return (fs::path(args_.dir) / "journal").string(); }
  std::int64_t finished() const { return finished_; }

  // One round: its result, and whether nothing moved in it.
  bool Round(std::int64_t round, bool* quiet) {
    watch_.round = round;
    watch_.last_phase.clear();
    watch_.expected.clear();
    watch_.pushed = watch_.pulled = 0;
    const bool ok = engine_->tick();
    watch_.Phase("done");
    if (watch_.phase_fd >= 0) {
      std::string line = fmt::format("skew {} {:.3f}\n", round, engine_->ClockSkewSeconds());
      (void)!::write(watch_.phase_fd, line.data(), line.size());
    }
    journal_.Line(fmt::format("R {}", round));
    finished_ = round;
    if (quiet != nullptr) *quiet = ok && watch_.pushed == 0 && watch_.pulled == 0;
    return ok;
  }

  // A few writes of the seeded workload through the clinic's own services.
  void Work(std::int64_t round) {
    watch_.round = round;
    std::mt19937_64 rng(args_.seed * 1000003ULL + static_cast<std::uint64_t>(round) * 2 +
                        static_cast<std::uint64_t>(args_.index));
    const int ops = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < ops; ++i) {
      const int pick = static_cast<int>(rng() % 100);
      if (pick < 13)
        CreatePatient(rng);
      else if (pick < 15)
        rng() % 3 == 0 ? RemoveUpload(rng) : CreateUpload(rng);
      else if (pick < 33)
        EditPatient(rng);
      else if (pick < 37)
        DeletePatient(rng);
      else if (pick < 47)
        CreateAllergy(rng);
      else if (pick < 54)
        EditAllergy(rng);
      else if (pick < 58)
        DeleteAllergy(rng);
      else if (pick < 65)
        ReplaceLinks(rng);
      else if (pick < 72)
        ToggleFavorite(rng);
      else if (pick < 79)
        // Payments draw a yearly number: their visits are made on A only.
        args_.index == 0 ? CreateVisit(rng) : EditVisit(rng);
      else if (pick < 86)
        EditVisit(rng);
      else if (pick < 88)
        // Documents are numbered too, and never edited: made on A, voided on either.
        args_.index == 0 && rng() % 2 == 0 ? CreateDocument(rng) : VoidDocument(rng);
      else if (pick < 93)
        AddPaymentStep(rng);
      else if (pick < 95)
        EditPaymentStep(rng);
      else if (pick < 97) {
        // Prescriptions and laboratory requests draw a yearly number too.
        const bool lab = rng() % 2 == 0;
        if (args_.index != 0)
          lab ? RecordLabResult(rng) : EditConsultation(rng);
        else
          lab ? CreateLabRequest(rng) : CreatePrescription(rng);
      } else if (pick < 99) {
        rng() % 2 == 0 ? RecordLabResult(rng) : EditConsultation(rng);
      } else {
        rng() % 2 == 0 ? VoidLabRequest(rng) : VoidPrescription(rng);
      }
    }
  }

  Status Dump(const std::string& file) {
    std::ofstream out(file);
    models::Queries q(pool_);
    return AllKinds::Dump(q, out);
  }

  Status DumpCloud(const std::string& file) {
    sync::Client client(client_);
    std::ofstream out(file);
    std::map<std::size_t, std::string> since;
    for (const auto& kind : wire::kKinds) {
      if (kind.pulled) since[wire::IndexOf(kind)] = std::string(sync::kZeroCursor);
    }
    while (!since.empty()) {
      wire::BatchSyncRequest request;
      for (const auto& [i, cursor] : since) request.pull[i] = wire::PullCursorRequest{cursor, 200};
      NV_ASSIGN_OR_RETURN(auto answer, client.SyncBatch(credentials_, request));
      for (auto it = since.begin(); it != since.end();) {
        const auto& pulled = answer.pull[it->first];
        if (!pulled) return Failf("no pull answer for {}", wire::kKinds[it->first].push_key);
        for (const Json& row : pulled->rows) {
          out << wire::kKinds[it->first].entity_type << '\t'
              << RecordKey(wire::kKinds[it->first], row) << '\t' << row.dump() << '\n';
        }
        if (pulled->rows.size() < 200) {
          it = since.erase(it);
        } else {
          it->second = pulled->server_time;
          ++it;
        }
      }
    }
    return Ok();
  }

  // Beside the dump, each upload row's image as the station ends with it: the SHA-256 of
  // its bytes, fetched from the service as the image route does when the file is missing.
  Status DumpImages(const std::string& file) {
    std::ofstream out(file);
    NV_ASSIGN_OR_RETURN(auto rows,
                        models::QueryMany<Stored>(pool_, "SELECT uuid, filename FROM uploads"));
    for (const auto& u : rows) {
      auto plain = images_->ReadAndDecryptLocalImage(u.Filename);
      if (!plain && IsNotFound(plain.error()) && engine_->FetchAndCacheImageBlob(u.Filename)) {
        plain = images_->ReadAndDecryptLocalImage(u.Filename);
      }
      const std::string hash =
          plain ? HexEncode(deviceauth::Sha256(*plain)) : "unreadable: " + plain.error().message;
      out << u.Uuid << '\t' << hash << '\n';
    }
    return Ok();
  }

  Result<std::string> Text(std::string_view sql, std::string_view arg) {
    return models::QueryOne<std::string>(pool_, sql, arg);
  }
  std::int64_t Count(std::string_view table) {
    return models::QueryOne<std::int64_t>(pool_, fmt::format("SELECT COUNT(*) FROM {}", table))
        .value_or(-1);
  }

 private:
  // A live row of `table`: one the other station made with `shared` odds (when there is one),
  // else one of this station's.
  std::optional<std::string> Pick(std::mt19937_64& rng, std::string_view table,
                                  std::string_view condition = "deleted_at IS NULL") {
    auto rows = models::QueryMany<std::string>(
        pool_, fmt::format("SELECT uuid FROM {} WHERE {} ORDER BY id", table, condition));
    if (!rows || rows->empty()) return std::nullopt;
    std::vector<std::string> mine, theirs;
    for (auto& r : *rows) (own_.contains(r) ? mine : theirs).push_back(r);
    const bool shared = !theirs.empty() && (mine.empty() || rng() % 3 == 0);
    auto& from = shared ? theirs : mine;
    return from[rng() % from.size()];
  }

  void Wrote(std::string_view table, const std::string& uuid) {
    auto at = Text(fmt::format("SELECT updated_at FROM {} WHERE uuid = ?", table), uuid);
    if (!at) return;
    own_.insert(uuid);
    journal_.Line(fmt::format("W {} {} {} {}", watch_.round, table, uuid, *at));
  }

  void CreatePatient(std::mt19937_64& rng) {
    routes::patients::UpsertPatientRequest req;
    req.first_name = fmt::format("P{}", rng() % 100000);
    req.last_name = "Conv";
    auto saved = patients_.CreateOrUpdatePatient(req, kEmployee);
    if (saved.success) Wrote("patients", saved.data.uuid);
  }
  void EditPatient(std::mt19937_64& rng) {
    auto uuid = Pick(rng, "patients");
    if (!uuid) return;
    auto current = patients_.GetPatientByUUID(*uuid);
    if (!current.success) return;
    routes::patients::UpsertPatientRequest req;
    req.uuid = *uuid;
    req.first_name = current.data.first_name;
    req.last_name = current.data.last_name;
    req.phone_number = fmt::format("0555{:06}", rng() % 1000000);
    auto saved = patients_.CreateOrUpdatePatient(req, kEmployee);
    if (saved.success) Wrote("patients", *uuid);
  }
  void DeletePatient(std::mt19937_64& rng) {
    auto uuid = Pick(rng, "patients");
    if (!uuid) return;
    if (patients_.DeletePatient(*uuid).success) Wrote("patients", *uuid);
  }
  void CreateAllergy(std::mt19937_64& rng) {
    auto patient = Pick(rng, "patients");
    if (!patient) return;
    routes::patients::UpsertPatientAllergyRequest req;
    req.patient_uuid = *patient;
    req.allergen = fmt::format("Allergen {}", rng() % 1000);
    auto saved = patients_.UpsertAllergy(req, kEmployee);
    if (saved.success) Wrote("patient_allergies", saved.data.uuid);
  }
  void EditAllergy(std::mt19937_64& rng) {
    auto uuid = Pick(rng, "patient_allergies");
    if (!uuid) return;
    auto patient = Text("SELECT patient_uuid FROM patient_allergies WHERE uuid = ?", *uuid);
    if (!patient) return;
    routes::patients::UpsertPatientAllergyRequest req;
    req.uuid = *uuid;
    req.patient_uuid = *patient;
    req.allergen = fmt::format("Allergen {}", rng() % 1000);
    req.notes = fmt::format("edited {}", rng() % 1000);
    auto saved = patients_.UpsertAllergy(req, kEmployee);
    if (saved.success) Wrote("patient_allergies", *uuid);
  }
  void DeleteAllergy(std::mt19937_64& rng) {
    auto uuid = Pick(rng, "patient_allergies");
    if (!uuid) return;
    if (patients_.DeleteAllergy(*uuid).success) Wrote("patient_allergies", *uuid);
  }

  // A visit of a live patient with its payment and a first bill line.
  void CreateVisit(std::mt19937_64& rng) {
    auto patient = Pick(rng, "patients");
    if (!patient) return;
    routes::appointments::UpsertAppointmentRequest req;
    req.patient_uuid = *patient;
    req.practitioner_uuid = std::string(kPractitioner);
    req.notes = fmt::format("visit {}", rng() % 1000);
    auto visit = appointments_.UpsertAppointment(req, kEmployee);
    if (!visit.success) return Say("visit", visit.message);
    Wrote("appointments", visit.data.uuid);
    auto payment = visits_.payments().EnsurePaymentForAppointment(
        visit.data.uuid, *patient, kPractitioner, std::nullopt, kEmployee);
    if (!payment) return Say("payment", payment.error().message);
    routes::visit_services::UpsertVisitServiceRequest line;
    line.appointment_uuid = visit.data.uuid;
    line.service_uuid = kServices[rng() % kServices.size()];
    line.unit_price = 1000.0 + static_cast<double>(rng() % 5) * 500.0;
    auto added = visits_.UpsertVisitService(line, kEmployee);
    if (!added.success) return Say("visit line", added.message);
    Wrote("visit_services", added.data.uuid);
    Wrote("payments", payment->Uuid);
  }
  void EditVisit(std::mt19937_64& rng) {
    auto uuid = Pick(rng, "appointments");
    if (!uuid) return;
    auto current = appointments_.GetAppointmentByUUID(*uuid);
    if (!current.success) return;
    routes::appointments::UpsertAppointmentRequest req;
    req.uuid = *uuid;
    req.patient_uuid = current.data.patient_uuid;
    req.practitioner_uuid = current.data.practitioner_uuid;
    req.scheduled_at = current.data.scheduled_at;
    req.notes = fmt::format("edited {}", rng() % 100000);
    auto saved = appointments_.UpsertAppointment(req, kEmployee);
    if (saved.success) Wrote("appointments", *uuid);
  }
  // A step of a small amount on a payment still open, as the desk takes part of a bill.
  void AddPaymentStep(std::mt19937_64& rng) {
    auto payment = Pick(rng, "payments", "deleted_at IS NULL AND status IN ('pending', 'partial')");
    if (!payment) return;
    routes::payments::UpsertPaymentTransactionRequest req;
    req.payment_uuid = *payment;
    req.amount = 100.0 + static_cast<double>(rng() % 3) * 50.0;
    req.payment_method = "cash";
    SavePaymentStep(req);
  }
  void EditPaymentStep(std::mt19937_64& rng) {
    auto step = Pick(rng, "payment_transactions", "deleted_at IS NULL AND amount > 0");
    if (!step) return;
    auto payment = Text("SELECT payment_uuid FROM payment_transactions WHERE uuid = ?", *step);
    if (!payment) return;
    routes::payments::UpsertPaymentTransactionRequest req;
    req.uuid = *step;
    req.payment_uuid = *payment;
    req.amount = 50.0 + static_cast<double>(rng() % 3) * 50.0;
    req.payment_method = "cash";
    req.notes = fmt::format("edited {}", rng() % 1000);
    SavePaymentStep(req);
  }
  // A step saved changes its payment's paid amount and status too.
  void SavePaymentStep(const routes::payments::UpsertPaymentTransactionRequest& req) {
    auto saved = visits_.payments().UpsertPaymentTransaction(req, kEmployee);
    if (!saved.success) return;
    Wrote("payment_transactions", saved.data.uuid);
    Wrote("payments", req.payment_uuid);
  }
  // A prescription of one line, written in the consultation of one of the station's visits.
  void CreatePrescription(std::mt19937_64& rng) {
    auto visit = Pick(rng, "appointments");
    if (!visit) return;
    auto current = appointments_.GetAppointmentByUUID(*visit);
    if (!current.success) return;
    std::string consultation;
    if (auto found = consultations_.GetConsultationByAppointment(*visit); found.success) {
      consultation = found.data.uuid;
    } else {
      routes::consultations::UpsertConsultationRequest req;
      req.patient_uuid = current.data.patient_uuid;
      req.appointment_uuid = *visit;
      req.practitioner_uuid = std::string(kPractitioner);
      req.motif = fmt::format("motif {}", rng() % 1000);
      auto saved = consultations_.UpsertConsultation(req, kEmployee);
      if (!saved.success) return Say("consultation", saved.message);
      consultation = saved.data.uuid;
      Wrote("consultations", consultation);
    }
    routes::prescriptions::CreatePrescriptionRequest req;
    req.consultation_uuid = consultation;
    req.patient_uuid = current.data.patient_uuid;
    req.practitioner_uuid = std::string(kPractitioner);
    routes::prescriptions::CreatePrescriptionItemRequest item;
    item.drug_uuid = kDrugs[rng() % kDrugs.size()];
    item.dci = "Dci";
    item.quantity = 1 + static_cast<std::int64_t>(rng() % 3);
    item.dose = "1";
    item.duration = "7 days";
    item.morning = true;
    req.items.push_back(std::move(item));
    auto saved = prescriptions_.CreatePrescription(req);
    if (!saved.success) return Say("prescription", saved.message);
    Wrote("prescriptions", saved.data.uuid);
  }
  void EditConsultation(std::mt19937_64& rng) {
    auto uuid = Pick(rng, "consultations");
    if (!uuid) return;
    auto current = consultations_.GetConsultationByUUID(*uuid);
    if (!current.success) return;
    routes::consultations::UpsertConsultationRequest req;
    req.uuid = *uuid;
    req.patient_uuid = current.data.patient_uuid;
    req.appointment_uuid = current.data.appointment_uuid;
    req.practitioner_uuid = current.data.practitioner_uuid;
    req.consultation_date = current.data.consultation_date;
    req.motif = fmt::format("motif {}", rng() % 100000);
    auto saved = consultations_.UpsertConsultation(req, kEmployee);
    if (saved.success) Wrote("consultations", *uuid);
  }
  // A live record of `table` voided through `void_it`, which takes the domain's request.
  template <class Request, class Void>
  void VoidOne(std::mt19937_64& rng, const char* table, Void void_it) {
    auto uuid = Pick(rng, table, "deleted_at IS NULL AND voided_at IS NULL");
    if (!uuid) return;
    Request req;
    req.uuid = *uuid;
    req.reason = "convergence";
    if (void_it(req).success) Wrote(table, *uuid);
  }
  void VoidPrescription(std::mt19937_64& rng) {
    using Request = routes::prescriptions::VoidPrescriptionRequest;
    VoidOne<Request>(rng, "prescriptions",
                     [&](const auto& req) { return prescriptions_.VoidPrescription(req); });
  }
  // A laboratory request of one analysis for a live patient.
  void CreateLabRequest(std::mt19937_64& rng) {
    auto patient = Pick(rng, "patients");
    if (!patient) return;
    routes::lab_requests::CreateLabRequestRequest req;
    req.patient_uuid = *patient;
    req.practitioner_uuid = std::string(kPractitioner);
    req.clinical_info = fmt::format("info {}", rng() % 1000);
    req.items.push_back({std::nullopt, "NFS", "hematology"});
    auto saved = labs_.CreateLabRequest(req, kEmployee);
    if (!saved.success) return Say("laboratory request", saved.message);
    Wrote("lab_requests", saved.data.uuid);
    auto items = models::QueryMany<std::string>(
        pool_, "SELECT uuid FROM lab_request_items WHERE lab_request_uuid = ?", saved.data.uuid);
    if (!items) return;
    for (const auto& item : *items) Wrote("lab_request_items", item);
  }
  void RecordLabResult(std::mt19937_64& rng) {
    auto item = Pick(rng, "lab_request_items");
    if (!item) return;
    routes::lab_requests::UpdateLabRequestItemResultRequest req;
    req.uuid = *item;
    req.result_text = fmt::format("{} g/dL", 10 + rng() % 8);
    if (labs_.UpdateLabRequestItemResult(req).success) Wrote("lab_request_items", *item);
  }
  void VoidLabRequest(std::mt19937_64& rng) {
    VoidOne<routes::lab_requests::VoidLabRequestRequest>(
        rng, "lab_requests", [&](const auto& req) { return labs_.VoidLabRequest(req); });
  }
  // A photo as the image route and the interface store one: the image sealed into the
  // station's store under its stored name, then the upload row of that name.
  void CreateUpload(std::mt19937_64& rng) {
    std::string image = "\x89PNG\r\n\x1a\n";
    const std::size_t size = 64 + rng() % 512;
    while (image.size() < size) image.push_back(static_cast<char>(rng() & 0xff));
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::string name =
        server::StoredImageName("photo.png", "image/png", nanos, server::GenerateShortID());
    if (auto written = images_->SealAndWrite(name, image); !written) {
      return Say("image", written.error().error.message);
    }
    routes::uploads::CreateUploadRequest req;
    req.filename = name;
    req.mime_type = "image/png";
    req.size = static_cast<std::int64_t>(image.size());
    auto saved = uploads_.UpsertUploadByFilename(req);
    if (!saved.success) return Say("upload", saved.message);
    Wrote("uploads", saved.data.uuid);
  }
  void RemoveUpload(std::mt19937_64& rng) {
    auto uuid = Pick(rng, "uploads", "1 = 1");
    if (!uuid) return;
    const std::int64_t before = LastDeletion();
    if (uploads_.DeleteUpload(*uuid).success) JournalDeletions(before);
  }
  // A rest certificate for a live patient, its body sent as written.
  void CreateDocument(std::mt19937_64& rng) {
    auto patient = Pick(rng, "patients");
    if (!patient) return;
    routes::documents::CreateDocumentRequest req;
    req.patient_uuid = *patient;
    req.practitioner_uuid = std::string(kPractitioner);
    req.doc_type = "certificate_rest";
    req.title = fmt::format("Certificate {}", rng() % 1000);
    req.body = fmt::format("Rest for {} days.", 1 + rng() % 7);
    auto saved = documents_.CreateDocument(req);
    if (!saved.success) return Say("document", saved.message);
    Wrote("documents", saved.data.uuid);
  }
  void VoidDocument(std::mt19937_64& rng) {
    VoidOne<routes::documents::VoidDocumentRequest>(
        rng, "documents", [&](const auto& req) { return documents_.VoidDocument(req); });
  }
  void Say(std::string_view what, std::string_view message) {
    std::cerr << "work: " << what << " refused: " << message << "\n";
  }

  // The removals an operation recorded (its deletion records), journalled as removals.
  std::int64_t LastDeletion() {
    return models::QueryOne<std::int64_t>(pool_, "SELECT COALESCE(MAX(id), 0) FROM sync_deletions")
        .value_or(0);
  }
  void JournalDeletions(std::int64_t after) {
    auto rows = models::QueryMany<Deleted>(
        pool_,
        "SELECT entity_type, entity_uuid, deleted_at FROM sync_deletions WHERE id > ? ORDER BY id",
        after);
    if (!rows) return;
    for (const auto& d : *rows) {
      journal_.Line(
          fmt::format("D {} {} {} {}", watch_.round, d.EntityType, d.EntityUuid, d.DeletedAt));
    }
  }

  void ReplaceLinks(std::mt19937_64& rng) {
    const std::string& convention = kConventions[rng() % kConventions.size()];
    std::vector<std::string> services;
    for (const auto& s : kServices) {
      if (rng() % 2 == 0) services.push_back(s);
    }
    const std::int64_t before = LastDeletion();
    auto saved = conventions_.SetConventionServices(convention, services);
    if (!saved.success) return;
    JournalDeletions(before);
    auto links = models::QueryMany<Link>(
        pool_,
        "SELECT uuid, service_uuid, created_at FROM convention_services WHERE "
        "convention_uuid = ?",
        convention);
    if (!links) return;
    for (const auto& l : *links) {
      if (own_.insert(l.Uuid).second) {
        // The pair beside the uuid: of two links of one pair the later made stays.
        journal_.Line(fmt::format("W {} convention_services {}@{}|{} {}", watch_.round, l.Uuid,
                                  convention, l.ServiceUuid, l.CreatedAt));
      }
    }
  }

  void ToggleFavorite(std::mt19937_64& rng) {
    routes::prescriptions::ToggleDrugFavoriteRequest req;
    req.practitioner_uuid = std::string(kPractitioner);
    req.drug_uuid = kDrugs[rng() % kDrugs.size()];
    req.favorite = rng() % 2 == 0;
    if (!prescriptions_.ToggleDrugFavorite(req).success) return;
    auto drug = models::Queries(pool_).GetDrugByUuid(req.drug_uuid);
    if (!drug) return;
    const std::string link = sync::PractitionerDrugLinkID(kPractitioner, *drug);
    // An unset writes the pair's one deletion record afresh, under its old row id.
    auto at = req.favorite ? Text(
                                 "SELECT created_at FROM practitioner_drug_favorites WHERE "
                                 "practitioner_uuid = 'prac-conv' AND drug_uuid = ?",
                                 req.drug_uuid)
                           : Text(
                                 "SELECT deleted_at FROM sync_deletions WHERE entity_type = "
                                 "'practitioner_drug_favorites' AND entity_uuid = ?",
                                 link);
    if (!at) return;
    journal_.Line(fmt::format("{} {} practitioner_drug_favorites {} {}", req.favorite ? 'W' : 'D',
                              watch_.round, link, *at));
  }

  const Args& args_;
  database::Pool& pool_;
  JournalWriter& journal_;
  routes::patients::PatientService patients_;
  routes::conventions::ConventionService conventions_;
  routes::prescriptions::PrescriptionService prescriptions_;
  routes::appointments::AppointmentService appointments_;
  routes::visit_services::VisitServiceService visits_;
  routes::consultations::ConsultationService consultations_;
  routes::lab_requests::LabRequestService labs_;
  routes::documents::DocumentService documents_;
  routes::uploads::UploadService uploads_;
  std::shared_ptr<imagestore::ImageStore> images_;
  protect::FakeProtector protector_;
  std::shared_ptr<deviceauth::Manager> device_;
  sync::ClientOptions client_;
  sync::CallCredentials credentials_;
  Watch watch_;
  std::unique_ptr<sync::Engine> engine_;
  std::set<std::string> own_;
  std::int64_t finished_ = 0;
  sync::KindRegistry kinds_;  // the watched kinds, for the reconciliation after a restore
  bool copied_ = false, stopped_ = false;
  std::int64_t reconciles_ = 0;
};

constexpr int kStoppedForRestore = 3;

int Run(int argc, char** argv) {
  auto args = ParseArgs(argc, argv);
  if (!args) {
    std::cerr << args.error().message << "\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  fs::create_directories(args->dir);
  auto pool = OpenDatabase(args->dir);
  if (!pool) {
    std::cerr << "database: " << pool.error().message << "\n";
    return 1;
  }
  JournalWriter journal((fs::path(args->dir) / "journal").string());
  Station station(*args, **pool, journal);
  if (auto st = station.Start(); !st) {
    std::cerr << "start: " << st.error().message << "\n";
    return 1;
  }
  if (!args->dump.empty()) {
    auto st = station.Dump(args->dump);
    if (st) st = station.DumpImages(args->dump + ".images");
    if (!st) std::cerr << "dump: " << st.error().message << "\n";
    return st ? 0 : 1;
  }
  if (!args->dump_cloud.empty()) {
    auto st = station.DumpCloud(args->dump_cloud);
    if (!st) std::cerr << "dump: " << st.error().message << "\n";
    return st ? 0 : 1;
  }
  if (args->settle) {
    std::string line;
    std::int64_t round = station.finished();
    while (std::getline(std::cin, line)) {
      if (line != "round") continue;
      bool quiet = false;
      station.Round(++round, &quiet);
      std::cout << fmt::format("quiet {} held {} quarantined {}", quiet ? 1 : 0,
                               station.Count("sync_pull_holds"), station.Count("sync_quarantine"))
                << std::endl;
    }
    return 0;
  }
  for (std::int64_t round = station.finished() + 1; round <= args->rounds; ++round) {
    if (args->copy_at > 0 && round >= args->copy_at && !station.copied()) {
      if (auto st = station.TakeCopy(round); !st) {
        std::cerr << "copy: " << st.error().message << "\n";
        return 1;
      }
    }
    station.Work(round);
    // Stopped for the runner to put the older copy back, this round's writes not yet sent.
    if (args->stop_at > 0 && round >= args->stop_at && station.copied() && !station.stopped()) {
      return kStoppedForRestore;
    }
    station.Round(round, nullptr);
  }
  return 0;
}

}  // namespace
}  // namespace norvessa::convergence

int main(int argc, char** argv) { return norvessa::convergence::Run(argc, argv); }
