// The service catalogue page the import dialog asks for while the user types, the first
// call of a process (which decodes the catalogue files), and one import of 200 selections,
// over a catalogue of the delivered size: the 60 starter rows, 517 laboratory tests and
// 13,596 services entries (14,173 entries), generated as JSON text of the files' shape.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/testing/fixture.h"
#include "routes/services/services.h"

namespace {

using namespace norvessa;
using routes::services::CatalogSource;
using routes::services::ImportServicesRequest;
using routes::services::ListCatalogRequest;
using routes::services::ServiceCatalog;
using routes::services::ServiceService;

constexpr int kLabTests = 517;
constexpr int kServices = 13'596;

const char* kWords[] = {"Radiographie", "Échographie", "Électrocardiogramme", "Scanner",
                        "Consultation", "Dosage",      "Sérologie",           "Biopsie",
                        "Extraction",   "Anesthésie",  "Immunoglobuline",     "Prothèse"};
const char* kTypes[] = {"consultation_medicale", "examen_biologique", "parametre_biologique",
                        "acte_chirurgical",      "acte_dentaire",     "autre_acte_soin",
                        "imagerie_medicale",     "radiographie",      "scanner_irm",
                        "autre"};
const char* kCategories[] = {"visite",  "analyse",  "analyse",  "acte",     "acte",
                             "acte",    "imagerie", "imagerie", "imagerie", "autre"};

std::string ServiceUuid(int i) { return fmt::format("01936d4e-8a00-7000-8000-{:012x}", i + 1); }

// JSON text of the two files' shape and size (about 4 MB together).
const std::string& LabTestsJson() {
  static const std::string text = [] {
    Json list = Json::array();
    for (int i = 0; i < kLabTests; ++i) {
      list.push_back({{"slug", fmt::format("test-{}", i)},
                      {"name", fmt::format("{} sanguin {}", kWords[i % 12], i)},
                      {"category", "hematologie"},
                      {"specimen", "blood"},
                      {"resultType", "quantitative"},
                      {"unit", "g/L"},
                      {"referenceRange", {{"general", "1 - 2"}, {"male", "1,2 - 2"}}},
                      {"notes", "Fasting of at least 8 hours."},
                      {"price", 50 + i * 10},
                      {"priceIsEstimate", i % 3 == 0}});
    }
    return list.dump(1);
  }();
  return text;
}

const std::string& ServicesJson() {
  static const std::string text = [] {
    Json list = Json::array();
    for (int i = 0; i < kServices; ++i) {
      Json e = {{"uuid", ServiceUuid(i)},
                {"name", fmt::format("{} de la région {} — variante {}", kWords[i % 12],
                                     (i / 12) % 97, i)},
                {"type", kTypes[i % 10]},
                {"category", kCategories[i % 10]},
                {"specialtyIds", i % 4 == 0 ? Json::array({"radiologie"}) : Json::array()},
                {"priceMin", 100},
                {"priceMedian", 200 + i % 1000},
                {"priceMax", 5000}};
      if (i % 10 == 2) {
        e["loincCode"] = "2276-4";
        e["unit"] = "ng/mL";
        e["resultType"] = "quantitative";
        e["referenceRangeGeneral"] = "30 - 400";
        e["referenceRangeIsEstimate"] = true;
      }
      list.push_back(std::move(e));
    }
    return list.dump(1);
  }();
  return text;
}

// A fresh catalogue over the generated files: nothing decoded until its first call.
std::shared_ptr<ServiceCatalog> Generated() {
  return std::make_shared<ServiceCatalog>(CatalogSource{
      .starter = [] { return seed::DefaultServices(); },
      .lab_tests = [] { return seed::DecodeLabTestExtendedCatalog(LabTestsJson()); },
      .services = [] { return seed::DecodeServicesExtendedCatalog(ServicesJson()); },
  });
}

struct Fixture {
  std::unique_ptr<database::testing::TestDatabase> db;
  std::shared_ptr<ServiceCatalog> catalog = Generated();
  std::unique_ptr<ServiceService> service;
};

Fixture* Shared() {
  static Fixture* f = [] {
    auto* out = new Fixture;
    auto made = database::testing::TestDatabase::CreateEncrypted();
    if (!made) return out;
    out->db = std::move(*made);
    out->service = std::make_unique<ServiceService>(out->db->pool(), out->catalog);
    return out;
  }();
  return f;
}

// The first listing in a process: decoding both files, assembling and searching.
void BM_FirstCall(benchmark::State& state) {
  LabTestsJson();
  ServicesJson();
  Fixture* f = Shared();
  if (!f->db) {
    state.SkipWithError("no test database");
    return;
  }
  for (auto _ : state) {
    ServiceService service(f->db->pool(), Generated());
    auto r = service.ListCatalog({.search = "électro", .page = 1, .per_page = 50});
    if (!r.success) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FirstCall)->Unit(benchmark::kMillisecond)->Iterations(5);

// One page as the user types, once the catalogue is decoded.
void BM_SearchedPage(benchmark::State& state, ListCatalogRequest request) {
  Fixture* f = Shared();
  if (!f->service) {
    state.SkipWithError("no test database");
    return;
  }
  auto warm = f->service->ListCatalog({});
  if (!warm.success || warm.data.total != 60 + kLabTests + kServices) {
    state.SkipWithError("the generated catalogue did not load");
    return;
  }
  std::int64_t total = 0;
  for (auto _ : state) {
    auto r = f->service->ListCatalog(request);
    total = r.data.total;
    benchmark::DoNotOptimize(r);
  }
  state.counters["matched"] = static_cast<double>(total);
}
BENCHMARK_CAPTURE(BM_SearchedPage, search_electro, {.search = "électro", .page = 1, .per_page = 50})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchedPage, search_rare, {.search = "variante 13595", .page = 1, .per_page = 50})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchedPage, type_and_search,
                  {.type = "radiographie", .search = "région 4", .page = 2, .per_page = 50})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchedPage, no_filter_last_page, {.page = 71, .per_page = 200})
    ->Unit(benchmark::kMillisecond);

// 200 selections from all three sources into an empty services table (encrypted storage,
// the main pool's pragmas); the rows are removed between runs, outside the timing.
void BM_Import200(benchmark::State& state) {
  Fixture* f = Shared();
  if (!f->service) {
    state.SkipWithError("no test database");
    return;
  }
  ImportServicesRequest request;
  const auto starter = seed::DefaultServices();
  for (int i = 0; i < 200; ++i) {
    std::string slug;
    if (i < 20) {
      slug = std::string(starter[static_cast<std::size_t>(i)].slug);
    } else if (i < 60) {
      slug = fmt::format("test-{}", i * 7);
    } else {
      slug = ServiceUuid(i * 61);
    }
    request.selections.push_back({.slug = slug, .price = i % 2 == 0 ? std::optional(1500.0)
                                                                    : std::nullopt});
  }
  f->service->ListCatalog({});  // decoded before timing
  for (auto _ : state) {
    auto r = f->service->ImportServices(request);
    if (!r.success || r.data.imported != 200) {
      state.SkipWithError("the import did not insert 200 rows");
      break;
    }
    state.PauseTiming();
    (void)f->db->Exec("DELETE FROM services");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Import200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  norvessa::log::SetSink([](std::string_view) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
