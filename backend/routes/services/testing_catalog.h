/*
 * Builds a ten-entry catalogue in memory, so that tests of listing and import can state exact
 * results. Fixed starter rows and two builder functions supply the entries, and SmallCatalog wraps
 * them in a CatalogSource whose loaders the ServiceCatalog calls when it needs them. The two
 * loaders standing in for files share a counter, which shows whether the decoded result is reused.
 * Tests refer to entries by position, so order matters as much as content.
 */
#pragma once

// A small catalogue for the tests of this domain: four starter rows, two laboratory
// tests and four services entries, one of each kind the listing and the import tell apart.

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "routes/services/catalog.h"

namespace norvessa::routes::services::testing {

// The fourth column is a specialty label that the catalogue turns into an identifier. "Unlisted"
// has none, which gives an entry without specialties.
inline constexpr std::array<seed::ServiceSeed, 4> kStarter = {{
    {"consultation-generale", "Consultation générale", "visite", "Médecine générale", 1500},
    {"ecg", "Électrocardiogramme (ECG)", "acte", "Médecine générale", 800},
    {"depistage-neonatal", "Test de dépistage néonatal", "analyse", "Pédiatrie", 2000},
    {"certificat-sport", "Certificat de non contre-indication au sport", "autre", "Unlisted", 500},
}};

// These uuids double as catalogue slugs, and as both uuid and slug of an imported row.
inline constexpr const char* kVisitUuid = "01936d4e-8a00-7000-8000-000000000001";
inline constexpr const char* kParameterUuid = "01936d4e-8a00-7000-8000-000000000002";
inline constexpr const char* kOtherUuid = "01936d4e-8a00-7000-8000-000000000003";
inline constexpr const char* kXrayUuid = "01936d4e-8a00-7000-8000-000000000004";

inline std::vector<seed::LabTestExtendedEntry> LabTests() {
  seed::LabTestExtendedEntry glucose;
  glucose.slug = "glycemie-a-jeun";
  glucose.name = "Glycémie à jeun";
  glucose.short_name = "GAJ";
  glucose.category = "bilan_glucidique";
  glucose.specimen = "blood";
  glucose.result_type = "quantitative";
  glucose.unit = "g/L";
  glucose.reference_range.general = "0,70 - 1,10";
  glucose.reference_range.male = "0,75 - 1,10";
  glucose.notes = "Fasting of at least 8 hours.";
  glucose.price = 300;
  glucose.price_is_estimate = true;
  // Left without a price, short name or unit, to show that missing values stay missing.
  seed::LabTestExtendedEntry crp;
  crp.slug = "crp";
  crp.name = "Protéine C réactive";
  crp.category = "inflammation";
  crp.specimen = "blood";
  crp.result_type = "quantitative";
  crp.reference_range.general = "< 6 mg/L";
  return {glucose, crp};
}

// The three prices are plain doubles in the order min, median, max, so swapped arguments would
// compile unnoticed.
inline seed::ServicesExtendedEntry Extended(const char* uuid, const char* name, const char* type,
                                            const char* category,
                                            std::vector<std::string> specialty_ids,
                                            double min, double median, double max) {
  seed::ServicesExtendedEntry e;
  e.uuid = uuid;
  e.name = name;
  e.type = type;
  e.category = category;
  e.specialty_ids = std::move(specialty_ids);
  e.price_min = min;
  e.price_median = median;
  e.price_max = max;
  return e;
}

inline std::vector<seed::ServicesExtendedEntry> ServicesEntries() {
  std::vector<seed::ServicesExtendedEntry> out = {
      Extended(kVisitUuid, "Consultation de médecine générale", "consultation_medicale",
               "visite", {"med_generaliste"}, 1000, 1500, 2500),
      Extended(kParameterUuid, "Ferritine", "parametre_biologique", "analyse", {}, 300, 450,
               900),
      Extended(kOtherUuid, "Certificat de vaccination", "autre", "autre", {}, 0, 700, 0),
      Extended(kXrayUuid, "Radiographie du thorax", "radiographie", "imagerie",
               {"radiologie", "pneumo"}, 1500, 2000, 3000),
  };
  // Index 1 is the "Ferritine" entry; reordering the list above would put these laboratory values
  // on another one.
  out[1].loinc_code = "2276-4";
  out[1].unit = "ng/mL";
  out[1].result_type = "quantitative";
  out[1].reference_range_general = "30 - 400";
  out[1].reference_range_is_estimate = true;
  return out;
}

// The small catalogue; `loads` counts how often each file source is read.
struct SmallCatalog {
  // Must stay declared before catalog, whose initialiser copies this pointer. Copies of the struct
  // share both the counter and the catalogue.
  std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
  // The loaders hold the counter by shared pointer instead of capturing the struct, so they stay
  // valid even if the catalogue outlives it.
  std::shared_ptr<ServiceCatalog> catalog = std::make_shared<ServiceCatalog>(CatalogSource{
      .starter = [] { return std::span<const seed::ServiceSeed>(kStarter); },
      .lab_tests = [l = loads] { ++*l; return Result<std::vector<seed::LabTestExtendedEntry>>(LabTests()); },
      .services = [l = loads] {
        ++*l;
        return Result<std::vector<seed::ServicesExtendedEntry>>(ServicesEntries());
      },
  });
};

// Starter rows, laboratory tests and services entries; change it together with the lists above.
inline constexpr std::size_t kSmallTotal = 4 + 2 + 4;

}  // namespace norvessa::routes::services::testing
