// A failing or full disk under the clinic server: patients are created through the routes
// while writes, fsyncs and truncations of the encrypted database fail beneath the cipher.
// Each refused call must say so, the server must go on serving once the disk recovers, and
// the files as they are on disk, opened anew, must hold every row the server acknowledged
// and pass SQLite's integrity check. A disk that answers a failed write as done must be
// caught by the same checks, or they would prove nothing.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/database/pool.h"
#include "core/database/testing/fault_vfs.h"
#include "core/database/vfs/vfs.h"
#include "routes/payments/services.h"
#include "routes/registry.h"
#include "tests/server/harness.h"

namespace norvessa::testing {
namespace {

using database::testing::FaultErrno;
using database::testing::FaultPlan;
namespace dbt = database::testing;

constexpr int kCalls = 80;

struct Outcome {
  int acknowledged = 0;
  int refused = 0;
  std::uint64_t injected = 0;
  std::string problems;  // what the restart found wrong; empty: sound
};

// The open string of `copy` with the key and pragmas of `db`, on the plain encrypting VFS.
std::string OpenStringOf(const dbt::TestDatabase& db, const std::filesystem::path& copy) {
  const std::string& original = db.options().open_string;
  std::string params = original.substr(original.find('?'));
  const std::string faulty = std::string("vfs=") + dbt::kFaultyEncryptedVfs;
  params.replace(params.find(faulty), faulty.size(), std::string("vfs=") + database::vfs::kVfsName);
  return "file:" + database::EscapeOpenStringPath(copy.string()) + params;
}

// What a restart from the files at `open_string` finds wrong: a database that does not open,
// fails SQLite's integrity check, or lacks a row the server acknowledged (rows by table);
// empty when sound.
std::string CheckRestart(const std::string& open_string, const std::vector<std::string>& pragmas,
                         const std::map<std::string, std::set<std::string>>& acknowledged) {
  database::PoolOptions reopen;
  reopen.open_string = open_string;
  reopen.extra_pragmas = pragmas;
  reopen.max_connections = 1;
  auto pool = database::Pool::Open(std::move(reopen));
  if (!pool) return "reopen: " + pool.error().message + "\n";
  std::string problems;
  auto check = models::QueryMany<std::string>(**pool, "PRAGMA integrity_check");
  if (!check) {
    problems += "integrity_check: " + check.error().message + "\n";
  } else if (*check != std::vector<std::string>{"ok"}) {
    problems += "integrity_check: " + (*check)[0] + "\n";
  }
  for (const auto& [table, uuids] : acknowledged) {
    int lost = 0;
    for (const std::string& uuid : uuids) {
      auto n = models::QueryOne<std::int64_t>(
          **pool, "SELECT COUNT(*) FROM " + table + " WHERE uuid = ?", uuid);
      if (!n || *n != 1) ++lost;
    }
    if (lost > 0) {
      problems += std::to_string(lost) + " of " + std::to_string(uuids.size()) +
                  " acknowledged " + table + " lost\n";
    }
  }
  // A payment's collected amount is the sum of its live steps, whatever moment a kill hit.
  auto torn = models::QueryOne<std::int64_t>(
      **pool,
      "SELECT COUNT(*) FROM payments p WHERE abs(p.amount_paid - (SELECT coalesce(sum(t.amount), 0) "
      "FROM payment_transactions t WHERE t.payment_uuid = p.uuid AND t.is_active = 1 AND "
      "t.deleted_at IS NULL)) > 0.001");
  if (!torn) {
    problems += "payments: " + torn.error().message + "\n";
  } else if (*torn > 0) {
    problems += std::to_string(*torn) + " payments whose collected amount is not their steps'\n";
  }
  return problems;
}

// Work run on a server that is killed half way: it reports each row the server
// acknowledged, and calls `arm` to start the faults once it has set up what it needs.
using Report = std::function<void(const std::string& table, const std::string& uuid)>;
using Work = std::function<void(ServerHarness&, const std::function<void()>& arm, const Report&)>;

class DiskFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    prev_sink_ = log::SetSink([](std::string_view) {});
    prev_entries_ = log::SetEntrySink([](log::Level, std::string_view, std::vector<log::Field>) {});
    ASSERT_TRUE(dbt::RegisterFaultyVfs());
    // What a restart opens the files with, in this process too.
    ASSERT_TRUE(database::vfs::RegisterAdiantumVfs());
  }
  void TearDown() override {
    dbt::DisarmFaults();
    log::SetSink(prev_sink_);
    log::SetEntrySink(prev_entries_);
  }

  // Creates patients under `plan`, with a checkpoint now and then so the main file and the
  // WAL's truncation meet the faults too, then restarts from the files on disk.
  Outcome Run(const FaultPlan& plan) {
    Outcome out;
    ServerHarness::Options options;
    options.register_routes = routes::RegisterAllRoutes;
    options.database = [] {
      return dbt::TestDatabase::CreateEncrypted(true, 8, dbt::kFaultyEncryptedVfs);
    };
    auto made = ServerHarness::Create(std::move(options));
    EXPECT_TRUE(made) << made.error().message;
    if (!made) return out;
    auto& h = **made;
    const std::string station = h.StationToken();
    const Staff assistant = h.Employee("assistant");
    const Staff admin = h.Employee("admin");
    std::set<std::string> acknowledged;
    auto create = [&](int i) {
      Json body{{"firstName", "Faulted" + std::to_string(i)}, {"lastName", "Disk"}};
      return h.As("POST", "/api/v1/patients/upsert", station, assistant.token, body.dump());
    };

    dbt::ArmFaults(plan);
    for (int i = 0; i < kCalls; ++i) {
      if (i % 20 == 19) (void)h.db().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
      Response r = create(i);
      if (r.status == 200) {
        acknowledged.insert(r.json()["data"]["uuid"].get<std::string>());
        continue;
      }
      ++out.refused;
      // A refusal is an answer of the server's own, with the reason.
      Json j = r.status >= 400 ? r.json() : Json();
      if (!j.is_object() || j.value("success", true) || j.value("error", "").empty()) {
        out.problems += "refused without a reason: " + std::to_string(r.status) + " " + r.body + "\n";
      }
    }
    out.injected = dbt::FaultsInjected();
    dbt::DisarmFaults();

    // The disk is well again: the server serves, reads and writes, at once.
    Response again = create(kCalls);
    if (again.status == 200) {
      acknowledged.insert(again.json()["data"]["uuid"].get<std::string>());
    } else {
      out.problems += "no write after the faults: " + again.body + "\n";
    }
    Response list = h.As("GET", "/api/v1/patients/list", station, assistant.token);
    if (list.status != 200) out.problems += "no read after the faults: " + list.body + "\n";
    out.acknowledged = static_cast<int>(acknowledged.size());
    EXPECT_TRUE(h.manager().StopServer(admin.token));

    // A restart from what is on disk: the files copied as they are, with the server's
    // connections still open (nothing checkpointed at close), and opened by a new pool.
    auto dir = MakePrivateTempDir("norvessa-disk-faults-");
    EXPECT_TRUE(dir);
    if (!dir) return out;
    const std::filesystem::path copy = *dir / "app.db";
    for (const char* suffix : {"", "-wal"}) {
      const std::filesystem::path from = h.db().db_path().string() + suffix;
      if (std::filesystem::exists(from)) {
        std::filesystem::copy_file(from, copy.string() + suffix);
      }
    }
    out.problems += CheckRestart(OpenStringOf(h.db(), copy), h.db().options().extra_pragmas,
                                 {{"patients", acknowledged}});
    std::error_code ec;
    std::filesystem::remove_all(*dir, ec);
    return out;
  }

  // Runs `work` on a server in a child process under `plan`, the child reporting each row
  // the server acknowledged (table and uuid) on a pipe, and kills it (SIGKILL) once `kill_after`
  // rows are acknowledged: half way through a call. The files are then opened as the next
  // start would find them.
  Outcome Killed(const FaultPlan& plan, int kill_after, const Work& work) {
    Outcome out;
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "pipe";
      return out;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      FILE* to_parent = fdopen(fds[1], "w");
      ServerHarness::Options options;
      options.register_routes = routes::RegisterAllRoutes;
      options.database = [] {
        return dbt::TestDatabase::CreateEncrypted(true, 8, dbt::kFaultyEncryptedVfs);
      };
      auto made = ServerHarness::Create(std::move(options));
      if (!made) _exit(3);
      auto& h = **made;
      std::fprintf(to_parent, "open %s\n", OpenStringOf(h.db(), h.db().db_path()).c_str());
      for (const auto& pragma : h.db().options().extra_pragmas) {
        std::fprintf(to_parent, "pragma %s\n", pragma.c_str());
      }
      std::fflush(to_parent);
      work(h, [&] { dbt::ArmFaults(plan); }, [&](const std::string& table, const std::string& uuid) {
        std::fprintf(to_parent, "ack %s %s\n", table.c_str(), uuid.c_str());
        std::fflush(to_parent);
      });
      std::fprintf(to_parent, "done\n");
      std::fflush(to_parent);
      pause();  // until killed: the files stay as a dead process leaves them
      _exit(0);
    }
    close(fds[1]);
    FILE* from_child = fdopen(fds[0], "r");
    std::string open_string;
    std::vector<std::string> pragmas;
    std::map<std::string, std::set<std::string>> acknowledged;
    bool killed = false;
    char line[4096];
    while (std::fgets(line, sizeof line, from_child) != nullptr) {
      std::string text(line);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      if (text.starts_with("open ")) open_string = text.substr(5);
      if (text.starts_with("pragma ")) pragmas.push_back(text.substr(7));
      if (text.starts_with("ack ")) {
        const std::size_t space = text.find(' ', 4);
        acknowledged[text.substr(4, space - 4)].insert(text.substr(space + 1));
        ++out.acknowledged;
      }
      if (out.acknowledged >= kill_after || text == "done") {
        kill(pid, SIGKILL);
        killed = true;
        break;
      }
    }
    if (!killed) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(from_child);
    if (open_string.empty()) {
      out.problems = "the child's server did not start\n";
      return out;
    }
    out.problems = CheckRestart(open_string, pragmas, acknowledged);
    // The data folder of the dead child's harness.
    std::error_code ec;
    const std::string db_path = open_string.substr(5, open_string.find('?') - 5);
    std::filesystem::remove_all(std::filesystem::path(db_path).parent_path(), ec);
    return out;
  }

  log::Sink prev_sink_;
  log::EntrySink prev_entries_;
};

struct FaultCase {
  const char* name;
  FaultPlan plan;
};

FaultPlan Random(unsigned ops, FaultErrno error, double chance, std::uint64_t seed) {
  FaultPlan p;
  p.ops = ops;
  p.error = error;
  p.chance = chance;
  p.seed = seed;
  return p;
}

FaultPlan Nth(unsigned ops, FaultErrno error, std::uint64_t nth) {
  FaultPlan p;
  p.ops = ops;
  p.error = error;
  p.nth = nth;
  return p;
}

constexpr unsigned kAll = dbt::kFaultWrite | dbt::kFaultSync | dbt::kFaultTruncate;

TEST_F(DiskFaultsTest, EveryAcknowledgedPatientSurvivesAFailingDisk) {
  const std::vector<FaultCase> cases = {
      {"EIO at random on writes, fsyncs and truncations", Random(kAll, FaultErrno::kEio, 0.02, 7)},
      {"ENOSPC at random on writes, fsyncs and truncations",
       Random(kAll, FaultErrno::kEnospc, 0.02, 11)},
      {"EIO on the 40th fsync", Nth(dbt::kFaultSync, FaultErrno::kEio, 40)},
      {"ENOSPC on the 100th write", Nth(dbt::kFaultWrite, FaultErrno::kEnospc, 100)},
      {"EIO on the first truncation", Nth(dbt::kFaultTruncate, FaultErrno::kEio, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Run(c.plan);
    EXPECT_GT(o.injected, 0u) << "no fault fired";
    EXPECT_EQ(o.problems, "") << o.acknowledged << " acknowledged, " << o.refused << " refused";
    if (c.plan.ops & dbt::kFaultWrite) {
      EXPECT_GT(o.refused, 0) << "no call met a fault";
    }
  }
}

TEST_F(DiskFaultsTest, ADiskThatAnswersAFailedWriteAsDoneIsCaught) {
  FaultPlan lying = Random(dbt::kFaultWrite, FaultErrno::kEio, 0.05, 7);
  lying.lie = true;
  Outcome o = Run(lying);
  EXPECT_GT(o.injected, 0u);
  EXPECT_NE(o.problems, "") << "lost writes went unnoticed: " << o.acknowledged
                            << " acknowledged";
}

// The calls of a spreadsheet import, in its order: each patient, then its past
// consultation and its appointment, linked by the patient's uuid.
void ImportCalls(ServerHarness& h, const std::function<void()>& arm,
                 const Report& report) {
  // A doctor imports: past consultations are clinical records, and appointments go to the
  // doctor's own practitioner.
  const std::string station = h.StationToken();
  const Staff doctor = h.Employee("doctor");
  if (!h.db().InsertPractitioner("Dr Import", doctor.uuid)) return;
  arm();
  auto created = [&](const std::string& path, const Json& body, const std::string& table) {
    Response r = h.As("POST", "/api/v1/" + path, station, doctor.token, body.dump());
    if (r.status != 200) return std::string();
    const std::string uuid = r.json()["data"]["uuid"].get<std::string>();
    report(table, uuid);
    return uuid;
  };
  for (int i = 0; i < 400; ++i) {
    const std::string patient =
        created("patients/upsert",
                {{"firstName", "Imported" + std::to_string(i)}, {"lastName", "Sheet"},
                 {"dateOfBirth", "1990-05-17"}},
                "patients");
    if (patient.empty()) continue;
    created("consultations/upsert",
            {{"patientUuid", patient}, {"consultationDate", "2024-03-02"},
             {"motif", "imported"}},
            "consultations");
    created("appointments/upsert",
            {{"patientUuid", patient}, {"scheduledAt", "2030-01-15T10:30:00Z"}}, "appointments");
  }
}

// Steps of 1 DA taken on one payment of a visit billed far more.
void PaymentSteps(ServerHarness& h, const std::function<void()>& arm,
                  const Report& report) {
  const std::string station = h.StationToken();
  const Staff assistant = h.Employee("assistant");
  auto& db = h.db();
  const std::string patient = db.InsertPatient().value();
  const std::string practitioner = db.InsertPractitioner().value();
  const std::string visit = db.InsertAppointment(patient, practitioner).value();
  if (!db.Exec("INSERT INTO visit_services (uuid, appointment_uuid, name, category, unit_price) "
               "VALUES ('line-1', '" + visit + "', 'Consultation', 'autre', 100000)")) {
    return;
  }
  routes::payments::PaymentService payments(db.pool());
  auto ensured = payments.EnsurePaymentForAppointment(visit, patient, practitioner, std::nullopt,
                                                      assistant.uuid);
  if (!ensured) return;
  const std::string payment = ensured->Uuid;
  arm();
  for (int i = 0; i < 600; ++i) {
    Json body{{"paymentUuid", payment}, {"amount", 1}, {"paymentMethod", "cash"}};
    Response r = h.As("POST", "/api/v1/payments/transactions/upsert", station, assistant.token,
                      body.dump());
    if (r.status == 200) report("payment_transactions", r.json()["data"]["uuid"].get<std::string>());
  }
}

TEST_F(DiskFaultsTest, AnImportAndPaymentStepsKilledHalfWayKeepEveryAcknowledgedRow) {
  struct Case {
    const char* name;
    Work work;
    FaultPlan plan;
    int kill_after;
  };
  const FaultPlan none = Random(kAll, FaultErrno::kEio, 0, 1);
  const std::vector<Case> cases = {
      {"import, killed", ImportCalls, none, 37},
      {"import, killed while writes fail at random",
       ImportCalls, Random(kAll, FaultErrno::kEnospc, 0.01, 5), 61},
      {"payment steps, killed", PaymentSteps, none, 45},
      {"payment steps, killed while writes fail at random", PaymentSteps,
       Random(kAll, FaultErrno::kEio, 0.01, 9), 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Killed(c.plan, c.kill_after, c.work);
    EXPECT_EQ(o.acknowledged, c.kill_after) << "the kill came after the work, not half way";
    EXPECT_EQ(o.problems, "") << o.acknowledged << " acknowledged";
  }
}

TEST_F(DiskFaultsTest, AKilledImportOnADiskThatAnswersAFailedWriteAsDoneIsCaught) {
  FaultPlan lying = Random(dbt::kFaultWrite, FaultErrno::kEio, 0.05, 7);
  lying.lie = true;
  Outcome o = Killed(lying, 60, ImportCalls);
  EXPECT_NE(o.problems, "") << "lost writes went unnoticed: " << o.acknowledged
                            << " acknowledged";
}

}  // namespace
}  // namespace norvessa::testing
