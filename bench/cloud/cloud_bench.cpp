// What the service's checks cost per request: every request of a known installation pays
// the full device check with its signing key cached; the first request of an installation
// pays the X25519 derivation and the enrolment's write as well.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/cloud/station.h"
#include "cloud/guard.h"
#include "cloud/keys.h"
#include "cloud/store.h"
#include "core/base/files.h"
#include "core/base/random.h"
#include "core/security/base64.h"
#include "modules/deviceauth/crypto.h"

namespace {

using namespace norvessa;
using Clock = std::chrono::steady_clock;

// The processor time this thread has used: on a shared machine the wall time also counts
// the time other programs held the cores.
double CpuMicros() {
  // Seconds and nanoseconds are joined into microseconds: 2 s and 500000 ns give 2000500. Only the
  // calling thread is counted, so work done on another thread would show in the wall time alone.
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

constexpr std::string_view kPath = "/v1/clinics/sync/batch";

// Builds the request in memory, with no network involved. The method and path must be set before
// the headers, which are signed over them; the path is passed there without its query.
http::HttpRequest Signed(const cloud::ServiceKey& service, const bench::BenchDevice& device,
                         const std::string& account, const std::string& api_key,
                         const std::string& installation, const std::string& body) {
  http::HttpRequest r;
  r.method = "POST";
  r.path = std::string(kPath);
  r.query = "accountId=" + account;
  r.target = r.path + "?" + r.query;
  r.body = body;
  r.remote_address = "127.0.0.1";
  r.headers =
      bench::SignedHeaders(service, device, account, api_key, installation, r.method, r.path, body);
  return r;
}

// Needs at least one sample. For an even count it takes the upper of the two middle values: index
// 10 of 20 rounds, index 150 of 300 first calls.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Run() {
  auto dir = MakePrivateTempDir("nv-cloud-bench");
  if (!dir) return 1;
  auto store = cloud::OpenStore("", *dir);
  auto key = cloud::LoadOrCreateServiceKey(*dir / "service.key");
  if (!store || !key) return 1;
  std::string account = NewUuidV7();
  // The account stores the hex SHA-256 of the key, while the requests are made with the key
  // itself.
  std::string api_key = RandomHex(32);
  (void)(*store)->CreateAccount({account, "Bench clinic", HexEncode(deviceauth::Sha256(api_key)),
                                 true, "2026-01-01T00:00:00.000Z"});
  cloud::Checker checker(**store, *key, SystemClock::Shared());
  // A round's batch of a quiet station: a few rows.
  std::string body = "{\"push\":{\"patients\":[" + std::string(2000, ' ') + "]},\"pull\":{}}";

  bench::BenchDevice known = bench::NewDevice();
  http::HttpRequest request = Signed(*key, known, account, api_key, "inst-known", body);
  // This untimed first call enrols the installation, so the loop below measures only the check of
  // a known one.
  if (!checker.Check(request, cloud::Guard::kDevice)) {
    std::fprintf(stderr, "the known installation's request was refused\n");
    return 1;
  }
  // A single check is too short to time well, so each sample is the average over a round: 2000
  // calls in 100 ms count as 50 us each.
  constexpr int kKnownRounds = 20, kKnownCalls = 2000;
  std::vector<double> known_us, known_cpu_us;
  for (int round = 0; round < kKnownRounds; ++round) {
    auto start = Clock::now();
    double cpu_start = CpuMicros();
    for (int i = 0; i < kKnownCalls; ++i) {
      if (!checker.Check(request, cloud::Guard::kDevice)) return 1;
    }
    known_cpu_us.push_back((CpuMicros() - cpu_start) / kKnownCalls);
    known_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                       kKnownCalls);
  }

  constexpr int kFirstCalls = 300;
  // All requests are signed ahead, so that making devices and signatures stays out of the times.
  // Each has a new device and its own installation name.
  std::vector<http::HttpRequest> firsts;
  for (int i = 0; i < kFirstCalls; ++i) {
    firsts.push_back(
        Signed(*key, bench::NewDevice(), account, api_key, "inst-" + std::to_string(i), body));
  }
  std::vector<double> first_us, first_cpu_us;
  for (const auto& r : firsts) {
    // Each request is timed alone and sent once, because a repeat would meet an installation
    // already enrolled.
    auto start = Clock::now();
    double cpu_start = CpuMicros();
    if (!checker.Check(r, cloud::Guard::kDevice)) return 1;
    first_cpu_us.push_back(CpuMicros() - cpu_start);
    first_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }

  std::printf(
      "full device check, known installation (cached key): median %.1f us per request "
      "(processor %.1f us; target at most 50 us)\n",
      Median(known_us), Median(known_cpu_us));
  std::printf(
      "first request of an installation (X25519 derivation and enrolment): median "
      "%.0f us, slowest %.0f us (processor %.0f us; target at most 2000 us)\n",
      Median(first_us), *std::max_element(first_us.begin(), first_us.end()), Median(first_cpu_us));
  // Closes the store before its folder is deleted. The checker was built on a reference to it and
  // must not be called after this.
  store->reset();
  std::filesystem::remove_all(*dir);
  return 0;
}

}  // namespace

int main() { return Run(); }
