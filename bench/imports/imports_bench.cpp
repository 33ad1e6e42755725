// Parsing a filled import workbook: 10,000 patients and 30,000 consultations (three each),
// every patient column and every consultation column filled, as a spreadsheet program
// would save them (shared strings). The target is under 2 s for the whole parse.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "core/xlsx/writer.h"
#include "routes/imports/services.h"
#include "routes/imports/strings.h"

namespace norvessa::routes::imports {
namespace {

using xlsx::CellValue;

// Also the count the benchmark checks after each parse, so changing it changes both the input and
// the expected result.
constexpr int kPatients = 10000;
constexpr int kConsultationsEach = 3;

// Every value becomes a text cell, so dates, weights and temperatures reach the parser as strings
// and it has to convert them itself.
std::vector<CellValue> Texts(const std::vector<std::string>& texts) {
  std::vector<CellValue> row;
  for (const auto& t : texts) row.push_back(CellValue::Text(t));
  return row;
}

// Built on the first call and kept in a function static, so the same bytes serve every later call
// and the cost of writing them stays outside the timed loop.
const std::string& Workbook() {
  static const std::string bytes = [] {
    const ImportStrings& en = StringsFor("en");
    // The sheet names and headers come from the "en" strings, and the benchmark parses with "en"
    // too; change both together.
    xlsx::SheetSpec patients{en.patients_sheet, {Texts(en.patients_header)}, {}, {}};
    xlsx::SheetSpec consultations{en.consultations_sheet, {Texts(en.consultations_header)}, {}, {}};
    for (int i = 0; i < kPatients; ++i) {
      const std::string id = fmt::format("P{}", i);
      // Values go by position under the header row. Patient 61 is born 1951-02-06, is "F" and has
      // "CNAS"; days stop at 28, so every month accepts them.
      patients.rows.push_back(Texts(
          {id, fmt::format("Prénom {}", i), fmt::format("Nom {}", i % 500),
           fmt::format("{:04}-{:02}-{:02}", 1950 + i % 60, 1 + i % 12, 1 + i % 28), i % 2 ? "F" : "m",
           fmt::format("0555 {:06}", i), fmt::format("{} rue des Oliviers, Oran", i % 200),
           fmt::format("1{:017}", i), "O+", i % 3 ? "CNAS" : "Aucun", "pénicilline", "asthme",
           "patient transféré de l'ancien logiciel"}));
      for (int k = 0; k < kConsultationsEach; ++k) {
        // The repeated id ties the row to its patient. For k = 0, 1, 2 the years are 2015, 2016
        // and 2017; hours run from 8 to 17 without padding, as in "9:01" for i = 61.
        consultations.rows.push_back(Texts(
            {id, fmt::format("20{:02}-{:02}-{:02}", 15 + k, 1 + i % 12, 1 + i % 28),
             fmt::format("{}:{:02}", 8 + i % 10, i % 60), "Toux persistante", "Auscultation normale",
             "Bronchite aiguë", "Repos, hydratation", "", "72.5", "170", "12/8", "37.2"}));
      }
    }
    xlsx::WorkbookSpec spec;
    spec.sheets = {std::move(patients), std::move(consultations)};
    auto written = xlsx::WriteWorkbook(spec);
    if (!written) std::abort();
    return *written;
  }();
  return bytes;
}

void BM_ParseImportFile(benchmark::State& state) {
  const std::string& bytes = Workbook();
  const TimePoint now = std::chrono::system_clock::now();
  for (auto _ : state) {
    auto preview = ParseImportFile(bytes, "en", now);
    // Both counts are checked in every iteration, so a parse that drops rows ends in an error
    // instead of passing for a fast one.
    if (!preview || preview->patients->size() != kPatients ||
        preview->consultations->size() != kPatients * kConsultationsEach) {
      state.SkipWithError("the workbook did not parse as expected");
      return;
    }
    benchmark::DoNotOptimize(preview);
  }
  state.counters["workbook_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ParseImportFile)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace norvessa::routes::imports
