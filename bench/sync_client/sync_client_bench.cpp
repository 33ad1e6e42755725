// What the station's side of a full batch costs: writing the request of every kind at 200
// records of a realistic size, and reading and checking an answer that brings every kind's
// 200 rows back; and the most heap the reading holds at once beside the answer's size.

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/common/sync_records.h"
#include "modules/sync/wire/batch.h"

namespace {

std::atomic<long long> live{0}, peak{0};

void Count(long long delta) {
  long long now = live.fetch_add(delta) + delta;
  long long seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

}  // namespace

// Every allocation of this program counted, so the reading's peak can be told.
void* operator new(std::size_t n) {
  void* p = std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  Count(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  Count(-static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace norvessa;
namespace wire = sync::wire;
using Steady = std::chrono::steady_clock;

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time of this thread: on a shared machine the wall time also counts the
// time other programs held the cores.
double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  wire::BatchSyncRequest request;
  wire::BatchSyncResponse answer;
  for (const auto& kind : wire::kKinds) {
    std::vector<Json> rows;
    for (std::size_t i = 0; i < wire::kBatchRowLimit; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "0190d1e2-%04x-7000-8000-%012zu", kind.place, i);
      rows.push_back(bench::SyncRecord(kind, id));
    }
    request.push[wire::IndexOf(kind)] = rows;
    request.pull[wire::IndexOf(kind)] = wire::PullCursorRequest{"2026-03-01T12:00:00.000Z", 200};
    answer.pull[wire::IndexOf(kind)] = wire::PullKindResponse{rows, "2026-03-01T12:00:01.000Z"};
  }
  const std::string answer_body = wire::EncodeBatchResponse(answer);

  constexpr int kRounds = 9;
  std::vector<double> encode_ms, read_ms, encode_cpu, read_cpu;
  std::size_t request_bytes = 0;
  long long most_held = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Steady::now();
    double cpu = CpuMs();
    std::string body = wire::EncodeBatchRequest(request);
    encode_ms.push_back(Ms(Steady::now() - start));
    encode_cpu.push_back(CpuMs() - cpu);
    request_bytes = body.size();

    long long before = live.load();
    peak = before;
    start = Steady::now();
    cpu = CpuMs();
    auto decoded = wire::DecodeBatchResponse(answer_body);
    if (!decoded || !wire::CheckBatchAnswer(request, *decoded)) {
      std::fprintf(stderr, "the answer was refused\n");
      return 1;
    }
    read_ms.push_back(Ms(Steady::now() - start));
    read_cpu.push_back(CpuMs() - cpu);
    most_held = std::max(most_held, peak.load() - before);
  }
  std::printf("encoding a full request (37 kinds x 200 records, %.1f MB): median %.0f ms, "
              "processor %.0f ms (target at most 100 ms)\n",
              static_cast<double>(request_bytes) / 1e6, Median(encode_ms), Median(encode_cpu));
  std::printf("reading and checking a full answer (%.1f MB): median %.0f ms, processor %.0f ms "
              "(target at most 150 ms); most heap held %.1f MB, %.2f times the answer (target at "
              "most 3)\n",
              static_cast<double>(answer_body.size()) / 1e6, Median(read_ms), Median(read_cpu),
              static_cast<double>(most_held) / 1e6,
              static_cast<double>(most_held) / static_cast<double>(answer_body.size()));
  return 0;
}
