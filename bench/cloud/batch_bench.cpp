// What a batch costs the service, through HTTPS on loopback to a service in this process
// with its SQLite store in a temporary folder: a full batch (every kind at its 200 new
// records of a realistic size, with the pulls), the same batch sent again (all identical),
// and a quiet round (every kind's pull, nothing new). Each figure is given as the round
// trip the station sees and as the service's own time in the batch route.

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

// The service's header holds its I/O contexts by pointer; their type must be whole here.
#include <boost/asio/io_context.hpp>

#include "bench/cloud/station.h"
#include "bench/common/sync_records.h"
#include "cloud/service.h"
#include "cloud/store/testing/postgres_server.h"
#include "core/base/files.h"
#include "core/base/random.h"
#include "modules/httpclient/client.h"
#include "modules/sync/wire/batch.h"

namespace {

using namespace norvessa;
using Steady = std::chrono::steady_clock;
namespace wire = sync::wire;

const std::string kBatchPath = "/v1/clinics/sync/batch";

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time this thread has used: on a shared machine the wall time also counts
// the time other programs held the cores.
double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Timing {
  std::mutex mu;
  std::vector<double> route_ms, route_cpu_ms;
};

struct Figures {
  std::vector<double> rtt, route, cpu;
  void Add(const std::array<double, 3>& t) {
    rtt.push_back(t[0]);
    route.push_back(t[1]);
    cpu.push_back(t[2]);
  }
};

class Bench {
 public:
  // `postgres`: the store on a PostgreSQL server started as the tests start one.
  int Run(bool postgres) {
    auto dir = MakePrivateTempDir("nv-cloud-batch-bench");
    if (!dir) return Failed("temporary folder");
    dir_ = *dir;
    cloud::ServeOptions options;
    options.data_dir = dir_;
    if (postgres) {
      auto server = cloud::testing::PostgresServer::Start();
      if (!server) return Failed(server.error().message);
      postgres_ = std::move(*server);
      auto uri = postgres_->CreateDatabase();
      if (!uri) return Failed(uri.error().message);
      options.store_url = *uri;
    }
    options.host = "127.0.0.1";
    options.port = 0;
    auto service = cloud::Service::Open(options);
    if (!service) return Failed(service.error().message);
    service_ = std::move(*service);
    // After the checks: the time of the batch route alone.
    service_->router().Use([this](http::Context& c) {
      auto start = Steady::now();
      double cpu_start = CpuMs();
      c.Next();
      if (c.request().path == kBatchPath) {
        std::lock_guard lock(timing_.mu);
        timing_.route_ms.push_back(Ms(Steady::now() - start));
        timing_.route_cpu_ms.push_back(CpuMs() - cpu_start);
      }
    });
    auto port = service_->Start();
    if (!port) return Failed(port.error().message);
    port_ = *port;
    account_ = NewUuidV7();
    api_key_ = RandomHex(32);
    if (!service_->store().CreateAccount({account_, "Bench clinic",
                                          HexEncode(deviceauth::Sha256(api_key_)), true,
                                          "2026-01-01T00:00:00.000Z"})) {
      return Failed("account");
    }
    device_ = bench::NewDevice();

    wire::BatchSyncRequest pulls;
    for (const auto& kind : wire::kKinds) {
      pulls.pull[wire::IndexOf(kind)] = wire::PullCursorRequest{"1970-01-01T00:00:00.000Z", 200};
    }
    // A first call enrols the installation.
    if (!Send(wire::EncodeBatchRequest(pulls))) return 1;

    constexpr int kFull = 6;
    Figures full_batch, again_batch, quiet_round;
    std::size_t full_bytes = 0;
    for (int round = 0; round < kFull; ++round) {
      wire::BatchSyncRequest full = pulls;
      for (const auto& kind : wire::kKinds) {
        std::vector<Json> rows;
        for (std::size_t i = 0; i < wire::kBatchRowLimit; ++i) {
          rows.push_back(bench::SyncRecord(kind, NewUuidV7()));
        }
        full.push[wire::IndexOf(kind)] = std::move(rows);
      }
      std::string body = wire::EncodeBatchRequest(full);
      full_bytes = body.size();
      auto first = Timed(body);
      if (!first) return 1;
      full_batch.Add(*first);
      auto again = Timed(body);
      if (!again) return 1;
      again_batch.Add(*again);
    }

    // Quiet rounds: the cursors of the last answer, so nothing comes back.
    auto last = Send(wire::EncodeBatchRequest(pulls));
    if (!last) return 1;
    Json answer = Json::parse(*last);
    wire::BatchSyncRequest quiet;
    for (const auto& kind : wire::kKinds) {
      quiet.pull[wire::IndexOf(kind)] = wire::PullCursorRequest{
          answer["pull"][std::string(kind.push_key)].value("serverTime", ""), 200};
    }
    std::string quiet_body = wire::EncodeBatchRequest(quiet);
    constexpr int kQuiet = 600;
    auto quiet_start = Steady::now();
    for (int i = 0; i < kQuiet; ++i) {
      auto t = Timed(quiet_body);
      if (!t) return 1;
      quiet_round.Add(*t);
    }
    double quiet_per_second = kQuiet / (Ms(Steady::now() - quiet_start) / 1000.0);

    // Quiet rounds of several clinics at once: what the service sustains.
    constexpr int kClinics = 4, kPerClinic = 200;
    auto parallel_start = Steady::now();
    std::vector<std::thread> clinics;
    std::atomic<int> failures{0};
    for (int c = 0; c < kClinics; ++c) {
      clinics.emplace_back([&] {
        for (int i = 0; i < kPerClinic; ++i) failures += !Send(quiet_body);
      });
    }
    for (auto& t : clinics) t.join();
    double parallel_per_second =
        kClinics * kPerClinic / (Ms(Steady::now() - parallel_start) / 1000.0);

    std::printf("full batch (37 kinds x 200 new records, %.1f MB): median %.0f ms round trip, "
                "%.0f ms in the service, processor %.0f ms (target at most 800 ms)\n",
                static_cast<double>(full_bytes) / 1e6, Median(full_batch.rtt),
                Median(full_batch.route), Median(full_batch.cpu));
    std::printf("the same batch again (all identical): median %.0f ms round trip, %.0f ms in the "
                "service, processor %.0f ms (target at most 400 ms)\n",
                Median(again_batch.rtt), Median(again_batch.route), Median(again_batch.cpu));
    std::printf("quiet round (37 pulls, nothing new): median %.2f ms round trip, %.2f ms in the "
                "service, processor %.2f ms (target at most 5 ms); %.0f rounds a second one "
                "after another, %.0f a second from %d stations at once (target at least 200)%s\n",
                Median(quiet_round.rtt), Median(quiet_round.route), Median(quiet_round.cpu),
                quiet_per_second, parallel_per_second, kClinics,
                failures ? " (with failures)" : "");
    service_->Stop();
    service_.reset();
    std::filesystem::remove_all(dir_);
    return 0;
  }

 private:
  int Failed(const std::string& what) {
    std::fprintf(stderr, "cloud batch bench: %s\n", what.c_str());
    return 1;
  }

  std::optional<std::string> Send(const std::string& body) {
    httpclient::Request req;
    req.method = "POST";
    req.url = *httpclient::Url::Parse("https://127.0.0.1:" + std::to_string(port_) + kBatchPath +
                                      "?accountId=" + account_);
    req.headers = bench::SignedHeaders(service_->key(), device_, account_, api_key_, "inst-bench",
                                       "POST", kBatchPath, body);
    req.body = body;
    req.trust = httpclient::Trust::Pinned(service_->certificate_sha256());
    req.timeout = std::chrono::seconds(60);
    req.max_response_bytes = 64u << 20;
    auto out = client_.Send(req);
    if (!out || out->status != 200) {
      Failed(out ? "status " + std::to_string(out->status) + ": " + out->body.substr(0, 200)
                 : out.error().message);
      return std::nullopt;
    }
    return out->body;
  }

  // Round trip, route time and the route's processor time of one call, in ms.
  std::optional<std::array<double, 3>> Timed(const std::string& body) {
    std::size_t before;
    {
      std::lock_guard lock(timing_.mu);
      before = timing_.route_ms.size();
    }
    auto start = Steady::now();
    if (!Send(body)) return std::nullopt;
    double rtt = Ms(Steady::now() - start);
    std::lock_guard lock(timing_.mu);
    if (timing_.route_ms.size() <= before) return std::nullopt;
    return std::array<double, 3>{rtt, timing_.route_ms.back(), timing_.route_cpu_ms.back()};
  }

  std::filesystem::path dir_;
  std::unique_ptr<cloud::testing::PostgresServer> postgres_;
  std::unique_ptr<cloud::Service> service_;
  int port_ = 0;
  std::string account_, api_key_;
  bench::BenchDevice device_;
  httpclient::Client client_;
  Timing timing_;
};

}  // namespace

int main(int argc, char** argv) {
  return Bench().Run(argc > 1 && std::string_view(argv[1]) == "--postgres");
}
