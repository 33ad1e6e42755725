// A failing or full disk under the clinic server: patients are created through the routes
// while writes, fsyncs and truncations of the encrypted database fail beneath the cipher.
// Each refused call must say so, the server must go on serving once the disk recovers, and
// the files as they are on disk, opened anew, must hold every row the server acknowledged
// and pass SQLite's integrity check. A disk that answers a failed write as done must be
// caught by the same checks, or they would prove nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/database/pool.h"
#include "core/database/testing/fault_vfs.h"
#include "core/database/vfs/vfs.h"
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

class DiskFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    prev_sink_ = log::SetSink([](std::string_view) {});
    prev_entries_ = log::SetEntrySink([](log::Level, std::string_view, std::vector<log::Field>) {});
    ASSERT_TRUE(dbt::RegisterFaultyVfs());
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
    database::PoolOptions reopen;
    reopen.open_string = OpenStringOf(h.db(), copy);
    reopen.extra_pragmas = h.db().options().extra_pragmas;
    reopen.max_connections = 1;
    auto pool = database::Pool::Open(std::move(reopen));
    if (!pool) {
      out.problems = "reopen: " + pool.error().message;
    } else {
      auto check = models::QueryMany<std::string>(**pool, "PRAGMA integrity_check");
      if (!check) {
        out.problems += "integrity_check: " + check.error().message + "\n";
      } else if (*check != std::vector<std::string>{"ok"}) {
        out.problems += "integrity_check: " + (*check)[0] + "\n";
      }
      int lost = 0;
      for (const std::string& uuid : acknowledged) {
        auto n = models::QueryOne<std::int64_t>(
            **pool, "SELECT COUNT(*) FROM patients WHERE uuid = ?", uuid);
        if (!n || *n != 1) ++lost;
      }
      if (lost > 0) {
        out.problems += std::to_string(lost) + " of " + std::to_string(acknowledged.size()) +
                        " acknowledged patients lost\n";
      }
    }
    pool = Fail(MakeError("closed"));
    std::error_code ec;
    std::filesystem::remove_all(*dir, ec);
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

}  // namespace
}  // namespace norvessa::testing
