// One condition search over the whole catalogue in memory, and the start-up cost of
// folding every label once. The converted catalogue is read from the folder the converter
// test writes (or from NORVESSA_CONVERTED_CATALOGUES); without it the small embedded one
// is used, which the label of each result says.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/database/seed/seed.h"
#include "routes/conditions/services.h"

namespace {

using namespace norvessa;
using namespace norvessa::routes::conditions;

struct Catalogue {
  std::vector<seed::ConditionEntry> entries;
  std::string label;
};

std::string ConvertedDir() {
  const char* dir = std::getenv("NORVESSA_CONVERTED_CATALOGUES");
  return dir != nullptr && *dir != '\0' ? dir : NORVESSA_CONVERTED_CATALOGUES_DIR;
}

const Catalogue& Load() {
  static const Catalogue catalogue = [] {
    Catalogue c;
    auto text = ReadFile(ConvertedDir() + "/" + std::string(seed::kConditionCatalogFile));
    auto decoded = text ? seed::DecodeConditionCatalog(*text) : seed::LoadConditionCatalog();
    if (decoded) c.entries = std::move(*decoded);
    c.label = fmt::format("{}, {} entries", text ? "converted" : "embedded", c.entries.size());
    return c;
  }();
  return catalogue;
}

const ConditionService& Service() {
  static const ConditionService service(Load().entries);
  return service;
}

// One search of the first page, as the interface asks for it while the user types.
void BM_Search(benchmark::State& state, std::string search) {
  const auto& service = Service();
  if (service.size() == 0) {
    state.SkipWithError("no condition catalogue could be loaded");
    return;
  }
  std::int64_t total = 0;
  for (auto _ : state) {
    auto r = service.Search(search, 1, 20);
    total = r.data.pagination.total;
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(fmt::format("{}; {} matches", Load().label, total));
}

// Folding every label once: what building the service adds to the server's start.
void BM_FoldLabelsAtLoad(benchmark::State& state) {
  const auto& entries = Load().entries;
  for (auto _ : state) {
    ConditionService service(entries);
    benchmark::DoNotOptimize(service);
  }
  state.SetLabel(Load().label);
}

BENCHMARK_CAPTURE(BM_Search, diabete, std::string("diabete"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, oedeme_ligature, std::string("œdème"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, one_letter, std::string("a"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, long_text, std::string("tumeur maligne de l’estomac"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, no_match, std::string("zzzz"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Search, blank, std::string(""))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FoldLabelsAtLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
