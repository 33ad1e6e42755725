// One replacement of a convention's 1,000 covered services, with its deletion records and
// the covered list read back, on the encrypted storage.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "routes/conventions/services.h"

namespace {

using namespace norvessa;
using routes::conventions::ConventionService;

// Times the replacement of one convention's covered services by a list of the same length that
// differs in half its members. The setup writes the catalogue in one transaction, creates the
// convention and links a first list, all before the timed loop. Each iteration then goes through
// ConventionService and ends the run unless the full count of services comes back.
constexpr int kCatalogue = 2'000;
constexpr int kCovered = 1'000;

// Index 0 ends in 000000000001; the last twelve digits are hexadecimal, so index 1,499, the
// highest one linked below, ends in 0000000005dc.
std::string ServiceUuid(int i) { return fmt::format("01936d4e-8a00-7000-8000-{:012x}", i + 1); }

void BM_Replace1000(benchmark::State& state) {
  auto made = database::testing::TestDatabase::CreateEncrypted();
  if (!made) {
    state.SkipWithError(made.error().message.c_str());
    return;
  }
  auto db = std::move(*made);
  const char* kCategories[] = {"visite", "analyse", "acte", "imagerie", "autre"};
  std::string sql = "BEGIN;";
  for (int i = 0; i < kCatalogue; ++i) {
    sql += fmt::format(
        "INSERT INTO services (uuid, slug, name, category, price) VALUES ('{0}', '{0}', "
        "'Service {1}', '{2}', {3});",
        ServiceUuid(i), i, kCategories[i % 5], 100 + i);
  }
  sql += "COMMIT;";
  if (!db->Exec(sql)) {
    state.SkipWithError("the catalogue was not written");
    return;
  }
  ConventionService service(db->pool());
  auto saved = service.UpsertConvention({.name = "Mutuelle", .payer_type = "mutuelle"}, "");
  if (!saved.success) {
    state.SkipWithError(saved.error.c_str());
    return;
  }
  // Two lists of 1,000 that share half their services, taken in turn.
  std::vector<std::string> lists[2];
  for (int i = 0; i < kCovered; ++i) {
    lists[0].push_back(ServiceUuid(i));
    lists[1].push_back(ServiceUuid(i + kCovered / 2));
  }
  // Linking lists[1] first makes the opening iteration, which writes lists[0], a real change:
  // services 0 to 499 come in and 1,000 to 1,499 go out. Starting from lists[0] would have it
  // write what is already there.
  if (!service.SetConventionServices(saved.data.uuid, lists[1]).success) {
    state.SkipWithError("the first links were not written");
    return;
  }
  int turn = 0;
  for (auto _ : state) {
    auto r = service.SetConventionServices(saved.data.uuid, lists[turn]);
    if (!r.success || r.data.size() != kCovered) {
      state.SkipWithError("the replacement did not give 1,000 covered services");
      break;
    }
    turn = 1 - turn;
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Replace1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Set before any benchmark runs, so that no log line is printed among the results.
  norvessa::log::SetSink([](std::string_view) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
