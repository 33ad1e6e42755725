// Decoding the reference catalogues in full, as every loader call does. The converted
// catalogues are read from the folder the converter test writes (or from
// NORVESSA_CONVERTED_CATALOGUES); those cases are skipped when the files are absent.

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "core/base/files.h"
#include "core/database/seed/seed.h"

namespace {

using namespace norvessa;
using namespace norvessa::seed;

// A variable that is set but empty counts as unset, and the folder fixed at build time is used.
std::string ConvertedDir() {
  const char* dir = std::getenv("NORVESSA_CONVERTED_CATALOGUES");
  return dir != nullptr && *dir != '\0' ? dir : NORVESSA_CONVERTED_CATALOGUES_DIR;
}

// The decoder is a template argument, so one body serves every catalogue. The file is read once,
// before the timed loop, and only decoding is measured.
template <auto Decode>
void BM_DecodeConverted(benchmark::State& state, std::string_view file) {
  auto text = ReadFile(ConvertedDir() + "/" + std::string(file));
  if (!text) {
    state.SkipWithError("converted catalogue not present: run the converter test first");
    return;
  }
  for (auto _ : state) {
    auto decoded = Decode(*text);
    if (!decoded) {
      // A decoding failure marks the case as skipped with the decoder's own message, so no time is
      // reported for a broken file.
      state.SkipWithError(decoded.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(decoded);
  }
  // The total over all iterations, from which the library works out a rate: 100 iterations over a
  // 2 MB file count as 200 MB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

// All seven converted files, read and decoded: what a cloud restore plus a service
// listing plus the condition search's start-up cost together.
void BM_DecodeAllConverted(benchmark::State& state) {
  // The order matters: texts[i] holds files[i], and the decoders below pick their text by a fixed
  // index. A file added or moved here needs the same change there, and the two sevens below must
  // match the length of this list.
  const std::string_view files[] = {kConditionCatalogFile, kDrugCatalogFile,
                                    kDrugInteractionClassesFile,
                                    kDrugInteractionSubstanceClassesFile,
                                    kDrugInteractionPairsFile, kLabTestExtendedFile,
                                    kServicesExtendedFile};
  std::string texts[7];
  for (int i = 0; i < 7; ++i) {
    // These reads happen before the timed loop, so the figure covers decoding alone.
    auto text = ReadFile(ConvertedDir() + "/" + std::string(files[i]));
    if (!text) {
      state.SkipWithError("converted catalogues not present: run the converter test first");
      return;
    }
    texts[i] = std::move(*text);
  }
  for (auto _ : state) {
    // The chain stops at the first decoder that fails. The case is then skipped, since a shortened
    // pass would look too fast.
    bool ok = DecodeConditionCatalog(texts[0]).has_value() &&
              DecodeDrugCatalog(texts[1]).has_value() &&
              DecodeDrugInteractionClasses(texts[2]).has_value() &&
              DecodeDrugInteractionSubstanceClasses(texts[3]).has_value() &&
              DecodeDrugInteractionPairs(texts[4]).has_value() &&
              DecodeLabTestExtendedCatalog(texts[5]).has_value() &&
              DecodeServicesExtendedCatalog(texts[6]).has_value();
    if (!ok) {
      state.SkipWithError("a converted catalogue does not decode");
      return;
    }
  }
}

// The loaders take no path, so this case needs no converted folder and does not skip when those
// files are absent.
void BM_LoadEmbedded(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadConditionCatalog());
    benchmark::DoNotOptimize(LoadDrugCatalog());
    benchmark::DoNotOptimize(LoadDrugInteractionClasses());
    benchmark::DoNotOptimize(LoadDrugInteractionSubstanceClasses());
    benchmark::DoNotOptimize(LoadDrugInteractionPairs());
    benchmark::DoNotOptimize(LoadLabTestExtendedCatalog());
    benchmark::DoNotOptimize(LoadServicesExtendedCatalog());
  }
}

// BENCHMARK registers a function that takes only the state, so this wrapper and the three after it
// supply the decoder and its file, and give the report a readable name.
void BM_DecodeConditions(benchmark::State& state) {
  BM_DecodeConverted<DecodeConditionCatalog>(state, kConditionCatalogFile);
}
void BM_DecodeDrugs(benchmark::State& state) {
  BM_DecodeConverted<DecodeDrugCatalog>(state, kDrugCatalogFile);
}
void BM_DecodePairs(benchmark::State& state) {
  BM_DecodeConverted<DecodeDrugInteractionPairs>(state, kDrugInteractionPairsFile);
}
void BM_DecodeServices(benchmark::State& state) {
  BM_DecodeConverted<DecodeServicesExtendedCatalog>(state, kServicesExtendedFile);
}

BENCHMARK(BM_DecodeConditions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDrugs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeServices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAllConverted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEmbedded)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
