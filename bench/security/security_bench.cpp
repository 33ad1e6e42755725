// Cost of the password and sealing helpers: a login pays one VerifyPassword, and the
// verification limits bound what a hostile stored hash can cost.

#include <benchmark/benchmark.h>

#include "core/base/random.h"
#include "core/security/security.h"

namespace {
using namespace norvessa::security;

void BM_HashPassword(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(HashPassword("correct horse battery").value());
}
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond);

void BM_VerifyPassword(benchmark::State& state) {
  std::string stored = HashPassword("correct horse battery").value();
  for (auto _ : state) benchmark::DoNotOptimize(VerifyPassword(stored, "wrong").value());
}
BENCHMARK(BM_VerifyPassword)->Unit(benchmark::kMillisecond);

// The most a stored hash may ask for: m = 256 MiB with t = 10 and p = 16.
void BM_VerifyAtTheLimits(benchmark::State& state) {
  const std::string stored =
      "$argon2id$v=19$m=262144,t=10,p=16$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";
  for (auto _ : state) benchmark::DoNotOptimize(VerifyPassword(stored, "password").value());
}
BENCHMARK(BM_VerifyAtTheLimits)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EncryptBytes(benchmark::State& state) {
  std::string key = norvessa::RandomBytes(32);
  std::string data(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(EncryptBytes(key, data).value());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncryptBytes)->Arg(64)->Arg(1 << 20);

}  // namespace
