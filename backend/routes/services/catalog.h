#pragma once

// The built-in catalogue the clinic imports services from: the starter list, the extended
// laboratory tests and the extended services, assembled in that order. It is never stored;
// the process decodes its sources once, on first use, and shares the result read-only.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"
#include "core/database/seed/seed.h"
#include "routes/services/types.h"

namespace norvessa::routes::services {

// Where the three sources come from. The program reads the built-in ones; tests and the
// benchmark hand in others of the same form.
struct CatalogSource {
  std::function<std::span<const seed::ServiceSeed>()> starter;
  std::function<Result<std::vector<seed::LabTestExtendedEntry>>()> lab_tests;
  std::function<Result<std::vector<seed::ServicesExtendedEntry>>()> services;
};

enum class CatalogOrigin { kStarter, kLabTest, kServices };

// One entry with what the listing filters it by, worked out once.
struct CatalogItem {
  ServiceCatalogEntry entry;
  CatalogOrigin origin = CatalogOrigin::kStarter;
  std::string type_key;    // catalogEntryTypeKey
  std::string lower_name;  // the name lower-cased by Unicode rules
};

// The assembled catalogue and the import's three lookups (slug -> index into `items`;
// within one lookup a later entry replaces an earlier one of the same key).
struct Catalog {
  std::vector<CatalogItem> items;
  std::unordered_map<std::string, std::size_t> starter_by_slug;
  std::unordered_map<std::string, std::size_t> lab_by_slug;
  std::unordered_map<std::string, std::size_t> services_by_uuid;

  // The entry an import selection names: the starter list first, then the laboratory
  // tests, then the services; none when no source holds the slug.
  const CatalogItem* Find(std::string_view slug) const;
};

Catalog BuildCatalog(std::span<const seed::ServiceSeed> starter,
                     const std::vector<seed::LabTestExtendedEntry>& lab_tests,
                     const std::vector<seed::ServicesExtendedEntry>& services);

ServiceMetadata labTestEntryToMetadata(const seed::LabTestExtendedEntry& entry);
ServiceMetadata extendedEntryToMetadata(const seed::ServicesExtendedEntry& entry);
// The type the listing filters by: the metadata's own type, else one derived from the
// category ("visite" -> "consultation_medicale", "analyse" -> "parametre_biologique",
// "acte" -> "autre_acte_soin", any other category itself).
std::string catalogEntryTypeKey(const ServiceCatalogEntry& entry);

// Lower case by Unicode rules, code point by code point; accents stay.
std::string LowerCase(std::string_view text);

class ServiceCatalog {
 public:
  explicit ServiceCatalog(CatalogSource source) : source_(std::move(source)) {}

  // The built-in sources, shared by the whole process.
  static std::shared_ptr<ServiceCatalog> Embedded();

  // The catalogue, assembled on first use and kept; a failed load is not kept, so a later
  // call tries again. The error is the loader's.
  Result<std::shared_ptr<const Catalog>> Get();

 private:
  CatalogSource source_;
  std::mutex mu_;
  std::shared_ptr<const Catalog> catalog_;
};

}  // namespace norvessa::routes::services
