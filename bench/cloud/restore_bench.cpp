// What the restore reads cost, with the service in this process on its SQLite store in a
// temporary folder and the station's own restore client over HTTPS on loopback:
//  - one page of 200 of a kind with a million rows stored for the account, from cursors
//    spread over the whole kind (the page read and its writing in the route, and the round
//    trip the station sees);
//  - the station's fetch of every restored kind of a busy clinic's year (the benchmark
//    clinic: 10,000 patients with five visits each and what each visit leaves behind), page
//    by page over kept-alive connections, as a replacement station drains the cloud;
//  - the whole cloud restore of that clinic onto a fresh station (--run: this part alone):
//    fetch into the staging file, apply in one transaction, reseed; the process's peak
//    memory growth; and the longest wait a clinic save met while the apply held the write
//    lock.

#include <time.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <vector>

// The service's header holds its I/O contexts by pointer; their type must be whole here.
#include <boost/asio/io_context.hpp>

#include "bench/cloud/station.h"
#include "bench/common/sync_records.h"
#include "cloud/batch.h"
#include "cloud/restore.h"
#include "cloud/service.h"
#include "core/base/files.h"
#include "core/base/random.h"
#include "bench/common/busy_clinic.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "modules/httpclient/testing/tls_server.h"
#include "modules/sync/kinds/kinds.h"
#include "modules/sync/push_confirm.h"
#include "modules/sync/restore.h"
#include "modules/sync/restore_client.h"
#include "routes/drugs/restore_reseed.h"

namespace {

using namespace norvessa;
using Steady = std::chrono::steady_clock;
namespace wire = sync::wire;

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time this thread has used: on a shared machine the wall time also counts
// the time other programs held the cores.
double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

int Failed(const std::string& what) {
  std::fprintf(stderr, "cloud restore bench: %s\n", what.c_str());
  return 1;
}

// A stored row as the batch stores a record: its document compact, its stamp the next one.
cloud::StoredRow Stored(const wire::Kind& kind, const std::string& id, std::int64_t stamp) {
  Json doc = bench::SyncRecord(kind, id);
  doc["notes"] = std::string(120, 'n');  // about 500 bytes: a visit's record, not a letter
  return cloud::StoredRow{
      std::string(kind.push_key), id, "2026-03-01T10:00:00.000Z", stamp, "inst-old", doc.dump()};
}

// Stores `count` rows of `kind` for the account in transactions of 10,000.
Status Fill(cloud::Store& store, const std::string& account, const wire::Kind& kind, int count,
            std::int64_t& stamp, std::size_t& bytes) {
  for (int at = 0; at < count; at += 10'000) {
    std::vector<cloud::StoredRow> rows;
    for (int i = at; i < std::min(count, at + 10'000); ++i) {
      rows.push_back(Stored(kind, fmt::format("{}-{:08}", kind.push_key, i), ++stamp));
      bytes += rows.back().document.size();
    }
    NV_RETURN_IF_ERROR(store.WithAccount(account, [&](cloud::AccountTx& tx) -> Status {
      NV_RETURN_IF_ERROR(tx.PutRows(rows));
      return tx.SetStampClock(stamp);
    }));
  }
  return Ok();
}

struct Account {
  std::string id, api_key;
};

Result<Account> MakeAccount(cloud::Store& store, const std::string& name) {
  Account a{NewUuidV7(), RandomHex(32)};
  NV_RETURN_IF_ERROR(store.CreateAccount(
      {a.id, name, HexEncode(deviceauth::Sha256(a.api_key)), true, "2026-01-01T00:00:00.000Z"}));
  return a;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  }
  return -1;
}

// The bench clinic on a station database of its own, stored for `account` as that
// station's rounds would have pushed it: every registered kind's rows in their wire form,
// read through the kind's own push feed; a kind not registered yet (its conversions still
// to come) as records of the batch benchmarks' shape with the clinic's counts.
Status StoreStationClinic(cloud::Store& store, const std::string& account, std::int64_t& stamp,
                          std::size_t& bytes, const std::map<std::string, int>& counts) {
  NV_ASSIGN_OR_RETURN(auto station, database::testing::TestDatabase::CreateEncrypted());
  {
    NV_ASSIGN_OR_RETURN(database::Tx tx, station->pool().BeginImmediate());
    bench::InsertBusyClinicPatients(tx, 10'000);
    bench::InsertBusyClinicVisits(tx, 10'000, 5);
    NV_RETURN_IF_ERROR(tx.Commit());
  }
  sync::KindRegistry kinds;
  NV_RETURN_IF_ERROR(sync::RegisterKinds(kinds));
  models::Queries q(station->pool());
  SystemClock clock;
  for (const wire::Kind* kind : sync::RestoredKinds()) {
    const sync::KindEntry* entry = kinds.Find(*kind);
    if (entry == nullptr) {
      auto count = counts.find(std::string(kind->push_key));
      if (count == counts.end()) continue;
      NV_RETURN_IF_ERROR(Fill(store, account, *kind, count->second, stamp, bytes));
      continue;
    }
    sync::KindCall call{q, clock, true};
    for (;;) {
      NV_ASSIGN_OR_RETURN(sync::PreparedPush page, entry->ops.prepare_push(call));
      if (page.rows.empty()) break;
      std::vector<cloud::StoredRow> rows;
      for (const Json& record : page.rows) {
        rows.push_back(cloud::StoredRow{std::string(kind->push_key), record.value("id", ""),
                                        record.value(std::string(kind->time_key), ""), ++stamp,
                                        "inst-old", record.dump()});
        bytes += rows.back().document.size();
      }
      NV_RETURN_IF_ERROR(store.WithAccount(account, [&](cloud::AccountTx& tx) -> Status {
        NV_RETURN_IF_ERROR(tx.PutRows(rows));
        return tx.SetStampClock(stamp);
      }));
      const sync::SentRow& last = page.sent.back();
      NV_RETURN_IF_ERROR(sync::setPushCursor(q, entry->cursor_key, {last.time, last.row}));
    }
  }
  return Ok();
}

}  // namespace

int main(int argc, char** argv) {
  const bool run_only = argc > 1 && std::string_view(argv[1]) == "--run";
  auto dir = MakePrivateTempDir("nv-cloud-restore-bench");
  if (!dir) return Failed("temporary folder");
  auto pki = httpclient::testing::MakeCaAndLeaf();
  if (!WriteFileAtomic(*dir / "leaf.crt", pki.leaf.cert_pem, 0644) ||
      !WriteFileAtomic(*dir / "leaf.key", pki.leaf.key_pem, 0600)) {
    return Failed("certificate");
  }
  cloud::ServeOptions options;
  options.data_dir = *dir / "data";
  options.host = "127.0.0.1";
  options.port = 0;
  options.cert_file = *dir / "leaf.crt";
  options.key_file = *dir / "leaf.key";
  auto service = cloud::Service::Open(options);
  if (!service) return Failed(service.error().message);
  cloud::Store& store = (*service)->store();

  std::mutex mu;
  std::vector<double> route_ms;
  int restore_requests = 0;
  (*service)->router().Use([&](http::Context& c) {
    auto start = Steady::now();
    c.Next();
    if (c.request().path.ends_with("/restore")) {
      std::lock_guard lock(mu);
      route_ms.push_back(Ms(Steady::now() - start));
      ++restore_requests;
    }
  });
  auto port = (*service)->Start();
  if (!port) return Failed(port.error().message);

  auto clinic = MakeAccount(store, "Bench clinic");
  auto large = MakeAccount(store, "A million rows");
  auto restored = MakeAccount(store, "Restored clinic");
  if (!clinic || !large || !restored) return Failed("accounts");

  // The busy clinic's year as its stations would have synced it.
  const std::map<std::string, int> kClinic = {{"employees", 1},
                                              {"practitioners", 1},
                                              {"patients", 10'000},
                                              {"appointments", 50'000},
                                              {"consultations", 50'000},
                                              {"prescriptions", 50'000},
                                              {"prescriptionItems", 100'000},
                                              {"invoices", 50'000},
                                              {"paymentLineItems", 100'000},
                                              {"paymentTransactions", 50'000}};
  std::int64_t stamp = 1'772'366'400'000;
  std::size_t clinic_bytes = 0, large_bytes = 0, restored_bytes = 0;
  auto fill_start = Steady::now();
  if (auto st = StoreStationClinic(store, restored->id, stamp, restored_bytes, kClinic); !st) {
    return Failed(st.error().message);
  }
  for (const auto& [key, count] : kClinic) {
    if (run_only) break;
    if (auto st = Fill(store, clinic->id, *wire::KindOfPushKey(key), count, stamp, clinic_bytes);
        !st) {
      return Failed(st.error().message);
    }
  }
  const wire::Kind& patients = *wire::KindOfPushKey("patients");
  constexpr int kLarge = 1'000'000;
  std::int64_t large_first = stamp + 1;
  if (auto st = run_only ? Status(Ok()) : Fill(store, large->id, patients, kLarge, stamp, large_bytes);
      !st) {
    return Failed(st.error().message);
  }
  std::printf("stored %.0f s: the clinic's %zu MB and the large account's %zu MB\n",
              Ms(Steady::now() - fill_start) / 1000, clinic_bytes >> 20, large_bytes >> 20);

  bench::BenchDevice device = bench::NewDevice();
  const cloud::ServiceKey& key = (*service)->key();
  auto client_for = [&] {
    sync::ClientOptions o;
    o.server_url = "https://localhost:" + std::to_string(*port);
    o.app_version = "1.0.17";
    o.ca_pem = pki.ca.cert_pem;
    o.keys.signing_key = [&] {
      return Result<std::string>(
          deviceauth::Sha256(*deviceauth::X25519Agreement(device.private_key, key.public_key)));
    };
    o.keys.public_key = [&] { return Result<std::string>(device.public_text); };
    return sync::Client(std::move(o));
  };

  // Pages of 200 of the million, from cursors anywhere in it.
  if (!run_only) {
    sync::Client client = client_for();
    sync::CallCredentials creds{large->id, large->api_key, "inst-bench"};
    if (auto warm = sync::Restore(client, creds, patients, sync::kRestoreEpoch, 200); !warm) {
      return Failed(warm.error().message);
    }
    {
      std::lock_guard lock(mu);
      route_ms.clear();
    }
    std::mt19937_64 random(7);
    std::vector<double> rtt, station_cpu;
    constexpr int kPages = 2000;
    for (int i = 0; i < kPages; ++i) {
      std::int64_t at = large_first + static_cast<std::int64_t>(random() % (kLarge - 200));
      auto start = Steady::now();
      double cpu_start = CpuMs();
      auto page = sync::Restore(client, creds, patients, cloud::StampText(at), 200);
      if (!page) return Failed(page.error().message);
      if (page->rows.size() != 200) return Failed("a short page inside the million");
      rtt.push_back(Ms(Steady::now() - start));
      station_cpu.push_back(CpuMs() - cpu_start);
    }
    std::lock_guard lock(mu);
    std::printf(
        "restore page of 200 among 1,000,000 rows of the account: p50 %.2f ms, p99 "
        "%.2f ms in the service; round trip p50 %.2f ms, p99 %.2f ms, of which the "
        "station's processor p50 %.2f ms, p99 %.2f ms (target p99 under 10 ms)\n",
        Percentile(route_ms, 0.5), Percentile(route_ms, 0.99), Percentile(rtt, 0.5),
        Percentile(rtt, 0.99), Percentile(station_cpu, 0.5), Percentile(station_cpu, 0.99));
  }

  // The replacement station drains every restored kind of the clinic.
  if (!run_only) {
    sync::Client client = client_for();
    sync::CallCredentials creds{clinic->id, clinic->api_key, "inst-new"};
    {
      std::lock_guard lock(mu);
      restore_requests = 0;
    }
    std::size_t rows = 0;
    auto start = Steady::now();
    for (const wire::Kind* kind : sync::RestoredKinds()) {
      auto fetched = sync::FetchAll(client, creds, *kind);
      if (!fetched) return Failed(fetched.error().message);
      rows += fetched->size();
    }
    double seconds = Ms(Steady::now() - start) / 1000;
    std::lock_guard lock(mu);
    std::printf(
        "station fetch of the bench clinic: %zu rows (%zu MB) in %d pages over 35 kinds, "
        "%.1f s (target under 20 s on 2 cores)\n",
        rows, clinic_bytes >> 20, restore_requests, seconds);
  }
  // The whole restore of the clinic onto a fresh station, the clinic's saves going on.
  {
    auto fresh = database::testing::TestDatabase::CreateEncrypted();
    if (!fresh) return Failed(fresh.error().message);
    database::Pool& pool = (*fresh)->pool();
    if (!(*fresh)->Exec("CREATE TABLE bench_saves (at TEXT)")) return Failed("saves table");
    sync::KindRegistry kinds;
    if (!sync::RegisterKinds(kinds)) return Failed("kinds");
    sync::RestoreServiceOptions o;
    o.data_dir = (*fresh)->dir();
    o.reseed = routes::drugs::CloudRestoreReseed(pool);
    o.kinds = &kinds;
    sync::Client probe = client_for();
    sync::ClientOptions client;
    client.server_url = probe.server_url();
    client.app_version = "1.0.17";
    client.ca_pem = pki.ca.cert_pem;
    client.keys.signing_key = [&] {
      return Result<std::string>(
          deviceauth::Sha256(*deviceauth::X25519Agreement(device.private_key, key.public_key)));
    };
    client.keys.public_key = [&] { return Result<std::string>(device.public_text); };
    const std::string account = restored->id, api_key = restored->api_key;
    auto restore = sync::NewRestoreService(
        pool,
        [&]() -> Result<sync::CallCredentials> {
          return sync::CallCredentials{account, api_key, "inst-new"};
        },
        std::move(client), o);

    // The saves: one small write every 20 ms from the end of the fetch to the commit.
    std::atomic<int> phase{0};  // 1: saving, 2: done
    std::atomic<bool> stop{false};
    double longest_save = 0;
    int saves = 0, refused = 0;
    std::thread saver([&] {
      while (!stop.load()) {
        if (phase.load() != 1) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        auto start = Steady::now();
        auto st = models::Exec(pool, "INSERT INTO bench_saves (at) VALUES ('now')");
        longest_save = std::max(longest_save, Ms(Steady::now() - start));
        ++saves;
        if (!st) ++refused;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    Steady::time_point fetched, applied;
    bridge::EventEmitter events;
    events.SetReady(true);
    events.SetSink([&](std::string frame) {
      Json data = Json::parse(frame)["data"];
      const int step = data.value("step", 0);
      if (data.value("stage", "") == "fetching" && step == 35) {
        fetched = Steady::now();
        phase.store(1);
      } else if (data.value("stage", "") == "applying" && step == 70) {
        applied = Steady::now();
        phase.store(2);
      }
    });
    restore->Startup(&events);
    {
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";  // the peak from here on
    }
    const long rss_before = StatusKiB("VmRSS");
    const double cpu_start = CpuMs();
    auto start = Steady::now();
    Status run = restore->RestoreFromCloud();
    auto end = Steady::now();
    const double cpu = CpuMs() - cpu_start;
    const long peak = StatusKiB("VmHWM");
    stop.store(true);
    saver.join();
    if (!run) return Failed(run.error().message);
    auto patients_here = models::QueryOne<std::int64_t>(pool, "SELECT count(*) FROM patients");
    std::printf(
        "cloud restore of the bench clinic (%zu MB stored; %lld patients applied): whole run "
        "%.1f s (target under 60 s), fetch %.1f s (target under 20 s), apply %.2f s (target "
        "under 4 s), reseed %.2f s (target under 10 s); the run's thread %.1f s of processor; "
        "peak memory growth %.1f MB (target 64 MB); longest clinic save during the apply "
        "%.0f ms over %d saves, %d refused (the busy wait is 5 s)\n",
        restored_bytes >> 20, static_cast<long long>(patients_here.value_or(-1)),
        Ms(end - start) / 1000, Ms(fetched - start) / 1000, Ms(applied - fetched) / 1000,
        Ms(end - applied) / 1000, cpu / 1000,
        static_cast<double>(peak - rss_before) / 1024, longest_save, saves, refused);
  }

  (*service)->Stop();
  service->reset();
  std::filesystem::remove_all(*dir);
  return 0;
}
