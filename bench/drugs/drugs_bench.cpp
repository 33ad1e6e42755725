// The drug picker's list typed a letter at a time, interaction checks against 10 and 5
// prescription lines, and the reference data's load at a first start, over a catalogue of
// the converted nomenclature's size.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "routes/drugs/services.h"

namespace {

using namespace norvessa;
using routes::drugs::DrugRef;
using routes::drugs::DrugService;
using routes::drugs::ReferenceData;
using routes::drugs::ReferenceSource;

// Measures DrugService and the seeding of its reference data. A ReferenceSource is a set of
// functions that hand out the catalogue, classes, substances and pairs, either generated in memory
// or decoded from the folder an environment variable names. The list and check benchmarks share
// one fixture, built by whichever runs first: it seeds classes and pairs, imports the catalogue
// and reads the uuids back. The start-up benchmark takes a new database and new ReferenceData in
// each iteration instead.
constexpr int kDrugs = 7'738;
constexpr int kClasses = 178;
constexpr int kSubstances = 1'083;
constexpr int kPairs = 3'302;

const char* kSyllables[] = {"AMO", "XI", "DOLI", "PRA", "NE", "VEN", "TO", "LIN", "CLA",
                            "MOX", "ZO", "FEN", "BRU", "TRI", "AUG", "MEN", "SPA", "FON"};

std::string Substance(int i) { return fmt::format("SUBSTANCE{:04}", i); }
std::string ClassName(int i) { return fmt::format("classe médicamenteuse {:03}", i); }

// A catalogue, class list, substance list and pair list of the converted files' sizes.
ReferenceSource Generated() {
  ReferenceSource s;
  s.catalog = [] {
    seed::DrugCatalog c;
    c.source = "generated";
    c.edition = "2019-12 DECEMBRE 2019";
    for (int i = 0; i < kDrugs; ++i) {
      seed::Drug d;
      d.id = fmt::format("{:016x}", i + 1);
      // Three syllables give 5,832 combinations, fewer than the drugs, so the index at the end is
      // what keeps brands distinct: drug 20 is "DOLIXIAMO 20", and drug 5,832 has the syllables of
      // drug 0 again.
      d.brand = fmt::format("{}{}{} {}", kSyllables[i % 18], kSyllables[(i / 18) % 18],
                            kSyllables[(i / 324) % 18], i);
      // Every third drug combines two substances, the others carry one with a salt: drug 3 gets
      // "SUBSTANCE0003/SUBSTANCE0021", drug 4 "SUBSTANCE0004 SODIQUE".
      d.dci = i % 3 == 0 ? Substance(i % kSubstances) + "/" + Substance((i * 7) % kSubstances)
                         : Substance(i % kSubstances) + " SODIQUE";
      d.form = "COMPRIME";
      d.dosage = fmt::format("{}MG", 5 * (i % 40 + 1));
      // The first test wins: drug 35 divides by both 5 and 7 and is withdrawn, drug 7 is
      // not_renewed.
      d.status = i % 5 == 0 ? "withdrawn" : (i % 7 == 0 ? "not_renewed" : "active");
      d.retail = true;
      // Must stay after the fields it joins: dci, form and dosage are dereferenced here and have
      // to hold a value by now.
      d.search = d.brand + " " + *d.dci + " " + *d.form + " " + *d.dosage;
      c.drugs.push_back(std::move(d));
    }
    return Result<seed::DrugCatalog>(std::move(c));
  };
  s.classes = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kClasses; ++i) out.push_back(ClassName(i));
    return Result<std::vector<std::string>>(std::move(out));
  };
  s.substances = [] {
    std::vector<seed::DrugInteractionSubstanceClass> out;
    for (int i = 0; i < kSubstances; ++i) {
      seed::DrugInteractionSubstanceClass e{Substance(i), {}};
      // Every seventh substance belongs to no class. The others get two, which can coincide:
      // substance 20 is in classes 020 and 082, but substance 89 names class 089 twice, since 89 *
      // 13 % 178 is 89 again.
      if (i % 7 != 0) e.classes = {ClassName(i % kClasses), ClassName((i * 13) % kClasses)};
      out.push_back(std::move(e));
    }
    return Result<std::vector<seed::DrugInteractionSubstanceClass>>(std::move(out));
  };
  s.pairs = [] {
    std::vector<seed::DrugInteractionPair> out;
    const std::string text(400, 'x');
    for (int i = 0; i < kPairs; ++i) {
      const bool class_side = i % 3 == 0;
      seed::DrugInteractionPair p;
      // Pairs spell a class in upper case, while the class list and the memberships keep ClassName
      // as it is. Pair 3 sets class 003 against class 093, pair 4 sets SUBSTANCE0004 against class
      // 124. Class pairs recur every 534 indices, so pair 537 names the same two classes as pair 3
      // and differs only in its description.
      p.a = class_side ? routes::drugs::UpperCase(ClassName(i % kClasses)) : Substance(i % kSubstances);
      p.a_kind = class_side ? "class" : "substance";
      p.b = routes::drugs::UpperCase(ClassName((i * 31) % kClasses));
      p.b_kind = "class";
      p.severity = "Précaution d'emploi";
      p.description = fmt::format("interaction {} {}", i, text);
      out.push_back(std::move(p));
    }
    return Result<std::vector<seed::DrugInteractionPair>>(std::move(out));
  };
  return s;
}

ReferenceSource Converted(const std::string& dir) {
  auto read = [dir](std::string_view name) {
    auto text = ReadFile(dir + "/" + std::string(name));
    if (!text) {
      fmt::print(stderr, "{}: {}\n", name, text.error().message);
      std::exit(1);
    }
    // The text is shared, not copied, by the function that captures it, and so lives on after
    // Converted returns; each call of that function decodes it anew.
    return std::make_shared<std::string>(std::move(*text));
  };
  auto drugs = read(seed::kDrugCatalogFile);
  auto classes = read(seed::kDrugInteractionClassesFile);
  auto substances = read(seed::kDrugInteractionSubstanceClassesFile);
  auto pairs = read(seed::kDrugInteractionPairsFile);
  return ReferenceSource{
      .catalog = [drugs] { return seed::DecodeDrugCatalog(*drugs); },
      .classes = [classes] { return seed::DecodeDrugInteractionClasses(*classes); },
      .substances = [substances] { return seed::DecodeDrugInteractionSubstanceClasses(*substances); },
      .pairs = [pairs] { return seed::DecodeDrugInteractionPairs(*pairs); },
  };
}

struct Fixture {
  // Declared first so that it is destroyed last: the service works on this database's pool.
  std::unique_ptr<database::testing::TestDatabase> db;
  std::shared_ptr<ReferenceData> reference;
  std::unique_ptr<DrugService> service;
  std::vector<std::string> uuids;
};

Fixture& Fix() {
  // Built once for the whole process. A setup step that fails ends the program, so no benchmark
  // reports figures over a half-filled database.
  static Fixture f = [] {
    log::SetSink([](std::string_view) {});
    Fixture out;
    auto made = database::testing::TestDatabase::Create();
    if (!made) std::exit(1);
    out.db = std::move(*made);
    const char* dir = std::getenv("NORVESSA_CONVERTED_CATALOGUES_DIR");
    out.reference = std::make_shared<ReferenceData>(dir && *dir ? Converted(dir) : Generated());
    auto& pool = out.db->pool();
    if (!routes::drugs::EnsureInteractionClasses(pool, *out.reference) ||
        !routes::drugs::EnsureInteractionPairs(pool, *out.reference)) {
      std::exit(1);
    }
    out.service = std::make_unique<DrugService>(pool, out.reference);
    auto imported = out.service->ImportCatalog();
    if (!imported.success) {
      fmt::print(stderr, "import: {}\n", imported.error);
      std::exit(1);
    }
    // The fixed order makes an index pick the same drug from run to run. Drugs without a DCI are
    // left out, since some of the prescription lines are given by DCI alone. The benchmarks index
    // up to position 3 directly, so at least four rows are needed.
    auto uuids = models::QueryMany<std::string>(
        pool, "SELECT uuid FROM drugs WHERE dci IS NOT NULL ORDER BY id");
    if (!uuids) std::exit(1);
    out.uuids = std::move(*uuids);
    fmt::print(stderr, "{} drugs, {} pairs, {} memberships\n", out.uuids.size(),
               models::QueryOne<std::int64_t>(pool, "SELECT COUNT(*) FROM drug_interaction_pairs")
                   .value_or(-1),
               models::QueryOne<std::int64_t>(
                   pool, "SELECT COUNT(*) FROM drug_interaction_class_members")
                   .value_or(-1));
    return out;
  }();
  return f;
}

// The interaction check of one candidate, once an iteration; the warnings of the last.
void RunChecks(benchmark::State& state, Fixture& f, const std::string& uuid,
               const std::string& dci, const std::vector<DrugRef>& others) {
  std::size_t warnings = 0;
  for (auto _ : state) {
    auto env = f.service->CheckDrugInteractions("new", uuid, dci, others);
    if (!env.success) {
      state.SkipWithError(env.error.c_str());
      return;
    }
    // A successful answer may come without a list, which counts as zero warnings.
    warnings = env.data ? env.data->size() : 0;
    benchmark::DoNotOptimize(env.data);
  }
  state.counters["warnings"] = static_cast<double>(warnings);
}

// Each word typed a letter at a time: one list request per keystroke; p95 over them all.
void BM_ListTypedALetterAtATime(benchmark::State& state) {
  Fixture& f = Fix();
  const std::vector<std::string> words = {"amoxicilline", "doliprane", "augmentin", "ventoline",
                                          "spasfon", "zzzzzz", "141/05"};
  std::vector<double> ms;
  for (auto _ : state) {
    for (const auto& word : words) {
      // Prefixes are cut by bytes, which is right only because the words are plain ASCII. The
      // seven words make 58 requests an iteration, 1,160 samples over the 20 iterations.
      for (std::size_t n = 1; n <= word.size(); ++n) {
        const auto start = std::chrono::steady_clock::now();
        auto env = f.service->ListDrugs({.search = word.substr(0, n), .page = 1, .per_page = 50});
        const auto end = std::chrono::steady_clock::now();
        if (!env.success) {
          state.SkipWithError(env.error.c_str());
          return;
        }
        benchmark::DoNotOptimize(env.data.drugs.data());
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
      }
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["keystrokes"] = static_cast<double>(ms.size());
  // Needs the sorted, non-empty list: with 1,160 samples this is index 1,102, the 1,103rd fastest.
  state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_ListTypedALetterAtATime)->Unit(benchmark::kMillisecond)->Iterations(20);

// A candidate by its catalogue drug against 10 lines, half by drug, half by DCI.
void BM_InteractionCheckAgainstTenDrugs(benchmark::State& state) {
  Fixture& f = Fix();
  std::vector<DrugRef> others;
  for (int i = 0; i < 10; ++i) {
    // The step spreads the lines over the catalogue: with 7,738 uuids the picks are 11, 588, 1,165
    // and so on to 5,204, all different and none of them the candidate at 3.
    const std::string& uuid = f.uuids[(static_cast<std::size_t>(i) * 577 + 11) % f.uuids.size()];
    if (i % 2 == 0) {
      others.push_back({fmt::format("line-{}", i), uuid, std::nullopt});
    } else {
      auto drug = models::Queries(f.db->pool()).GetDrugByUuid(uuid);
      // The DCI is looked up here, before the timed loop. A failed look-up leaves the line with
      // neither uuid nor DCI.
      others.push_back({fmt::format("line-{}", i), std::nullopt, drug ? drug->Dci : std::nullopt});
    }
  }
  RunChecks(state, f, f.uuids[3], "", others);
}
BENCHMARK(BM_InteractionCheckAgainstTenDrugs)->Unit(benchmark::kMillisecond);

// A candidate against the five other lines of a six-line prescription, every drug given by
// its DCI as the nomenclature writes it (markers, salts, bracketed forms), so each check
// reads every part of every line.
void BM_InteractionCheckSixLinePrescription(benchmark::State& state) {
  Fixture& f = Fix();
  const bool converted = std::getenv("NORVESSA_CONVERTED_CATALOGUES_DIR") != nullptr;
  std::vector<std::string> dcis = {"ISOSORBIDE DINITRATE", "AMOXICILLINE** (SOUS FORME TRIHYDRATEE)",
                                   "VALPROATE DE SODIUM", "HYDROXYZINE DICHLORHYDRATE",
                                   "PERINDOPRIL TER-BUTYLAMINE / INDAPAMIDE", "SILDENAFIL"};
  if (!converted) {
    // The generated catalogue knows none of the names above, so its own substances replace them:
    // 5, 102, 199, 296, 393 and 490. The last is a multiple of 7 and so has no class.
    for (int i = 0; i < 6; ++i) dcis[i] = Substance(i * 97 + 5) + " SODIQUE";
  }
  std::vector<DrugRef> others;
  for (int i = 1; i < 6; ++i) others.push_back({fmt::format("line-{}", i), std::nullopt, dcis[i]});
  // The empty uuid leaves the DCI as the only way to identify the candidate, as for the other
  // lines.
  RunChecks(state, f, "", dcis[0], others);
}
BENCHMARK(BM_InteractionCheckSixLinePrescription)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What a first start does with the reference data: the three seeding steps on an empty
// database, then the substance look-up the first check builds; the reference files decoded
// afresh each time, as a new process does.
void BM_ReferenceDataLoadAtStartUp(benchmark::State& state) {
  const char* dir = std::getenv("NORVESSA_CONVERTED_CATALOGUES_DIR");
  for (auto _ : state) {
    state.PauseTiming();
    auto db = database::testing::TestDatabase::Create();
    if (!db) {
      state.SkipWithError("no database");
      return;
    }
    // Converted reads the files while the clock is stopped, so the figure leaves out fetching them
    // from disk. A new ReferenceData keeps anything loaded in an earlier iteration from being
    // reused.
    auto reference = std::make_shared<ReferenceData>(dir && *dir ? Converted(dir) : Generated());
    auto& pool = (*db)->pool();
    state.ResumeTiming();
    // The steps run from left to right and stop at the first failure, so Substances() is reached
    // only once all three seeding steps have succeeded.
    if (!routes::drugs::EnsureInteractionClasses(pool, *reference) ||
        !routes::drugs::EnsureInteractionClassMembers(pool, *reference) ||
        !routes::drugs::EnsureInteractionPairs(pool, *reference) || !reference->Substances()) {
      state.SkipWithError("seeding failed");
      return;
    }
  }
}
BENCHMARK(BM_ReferenceDataLoadAtStartUp)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
