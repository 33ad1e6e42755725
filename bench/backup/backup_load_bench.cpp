// A backup of a busy clinic while the front desk goes on working: appointment saves through
// the real clinic server (on loopback, inside this process's own network namespace), idle
// and then while a manual backup runs, with the p50 and p99 of each; the WAL's size once the
// backup is done; and the manual backup itself, as the user waits for its answer.
//
// Run as root (the namespace): the harness refuses otherwise and says why.

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/common/busy_clinic.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/helpers/timestamps.h"
#include "core/protect/protect.h"
#include "modules/backup/module.h"
#include "routes/registry.h"
#include "tests/server/harness.h"

namespace {
namespace fs = std::filesystem;
using namespace norvessa;
using Steady = std::chrono::steady_clock;

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Works on a copy, so sorting leaves the caller's samples in the order they were taken. The
// position is q times the count, rounded down: for 300 samples the p50 is index 150 and the p99
// index 297, the third slowest. The clamp keeps a q of 1 inside the vector, and no samples give 0.
double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The error_code overload reports a missing file instead of throwing, so an absent WAL counts as
// empty.
uint64_t SizeOr0(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

}  // namespace

int main(int argc, char** argv) {
  const int patients = argc > 1 ? std::atoi(argv[1]) : 10000;
  log::SetSink([](std::string_view) {});
  if (!testing::PrivateNetworkProblem().empty()) {
    fmt::print(stderr, "no private network: {}\n", testing::PrivateNetworkProblem());
    return 1;
  }
  testing::ServerHarness::Options options;
  options.register_routes = routes::RegisterAllRoutes;
  auto made = testing::ServerHarness::Create(std::move(options));
  bench::Must(made);
  auto& h = **made;
  // Both variables point into the harness's data folder before the module is built, so that files
  // placed by them stay out of the real user's home.
  const fs::path home = h.data_dir() / "home";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  fs::create_directories(home / "data" / "norvessa");  // where the station key is kept
  {
    const auto start = Steady::now();
    // One transaction holds the whole fixture, which spares a commit for every row.
    auto tx = h.db().pool().BeginImmediate();
    bench::Must(tx);
    bench::InsertBusyClinicPatients(*tx, patients);
    bench::InsertBusyClinicVisits(*tx, patients, 5);
    bench::Must(tx->Commit());
    // Moves the committed pages into the database file and cuts the WAL to zero length. The size
    // printed next then covers the fixture, and the later WAL figures do not include building it.
    bench::Must(h.db().Exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    fmt::print("fixture: {} patients, {} visits, database {:.1f} MB, built in {:.1f} s\n", patients,
               patients * 5, SizeOr0(h.db().db_path()) / 1e6,
               std::chrono::duration<double>(Steady::now() - start).count());
  }

  // The options keep only a plain pointer to this object, so it has to outlive the module.
  protect::FakeProtector protector;
  backup::ModuleOptions module_options;
  module_options.protector = &protector;
  const fs::path station_dir = h.data_dir() / "station";
  fs::create_directories(station_dir);
  auto module = backup::NewModule(h.db().pool(), station_dir, "1.0.17", nullptr, nullptr,
                                  module_options);

  const std::string station = h.StationToken();
  const std::string employee = h.Employee("assistant").token;
  // Shared by the idle, backup and final saves, so the appointments go on through the patients
  // without restarting. With 10000 patients, save 10000 returns to patient 0, but its time lies
  // 10060 minutes ahead instead of 60.
  int next = 0;
  auto save = [&] {
    const Json body{{"patientUuid", bench::Uuid(1, next % patients)},
                    {"scheduledAt", helpers::FormatISOTimestamp(std::chrono::system_clock::now() +
                                                                std::chrono::minutes(60 + next))}};
    ++next;
    // Building the JSON object is left out of the time, while serialising it with dump() is
    // counted.
    const auto start = Steady::now();
    auto reply = h.As("POST", "/api/v1/appointments/upsert", station, employee, body.dump());
    const double ms = Ms(Steady::now() - start);
    // A refused save ends the run, because its time would not be that of a save.
    if (reply.status != 200) {
      fmt::print(stderr, "save failed: {} {}\n", reply.status, reply.body);
      std::exit(1);
    }
    return ms;
  };

  std::vector<double> idle;
  for (int i = 0; i < 300; ++i) idle.push_back(save());
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  fmt::print("appointment save, idle: p50 {:.2f} ms, p99 {:.2f} ms ({} saves)\n",
             Quantile(idle, 0.5), Quantile(idle, 0.99), idle.size());

  // Set last by the runner, after the answer and the duration are stored. The main thread reads
  // those two only after the join.
  std::atomic<bool> done{false};
  backup::RunAnswer answer;
  double backup_s = 0;
  std::thread runner([&] {
    const auto start = Steady::now();
    answer = module->RunBackupNow();
    backup_s = std::chrono::duration<double>(Steady::now() - start).count();
    done = true;
  });
  // Saves go one after another on this thread until the backup ends, so the number of samples
  // depends on its length. The last save may finish after the backup does, and a backup that ends
  // before the first check leaves the vector empty, which the maximum below allows for.
  std::vector<double> during;
  while (!done) during.push_back(save());
  runner.join();
  if (!answer.success) {
    fmt::print(stderr, "backup failed: {}: {}\n", answer.message, answer.error);
    std::exit(1);
  }
  fmt::print("appointment save, during the backup: p50 {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms "
             "({} saves; target p99 at most 50 ms)\n",
             Quantile(during, 0.5), Quantile(during, 0.99),
             during.empty() ? 0 : *std::max_element(during.begin(), during.end()), during.size());
  fmt::print("manual backup with its answer: {:.2f} s, bundle {:.1f} MB (target under 12 s)\n",
             backup_s, answer.data.sizeBytes / 1e6);
  // SQLite names the log by adding this suffix to the full database file name.
  const fs::path wal = h.db().db_path().string() + "-wal";
  fmt::print("WAL right after the backup: {:.1f} MB\n", SizeOr0(wal) / 1e6);
  // The next writes checkpoint what the backup's read held back.
  for (int i = 0; i < 50; ++i) save();
  // Sizes are in units of 1e6 bytes, so a log of 64 MiB prints as 67.1 MB.
  fmt::print("WAL after 50 more saves: {:.1f} MB (target below 64 MB)\n", SizeOr0(wal) / 1e6);
  // The module goes first, while the pool and the protector it was given still exist.
  module.reset();
  return 0;
}
