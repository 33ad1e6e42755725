#include "routes/services/catalog.h"

#include <utf8proc.h>

#include <optional>
#include <utility>

#include "core/text/utf8.h"

namespace norvessa::routes::services {

namespace {

std::optional<std::string> NonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> NonEmpty(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

CatalogItem Item(ServiceCatalogEntry entry, CatalogOrigin origin) {
  CatalogItem item;
  item.type_key = catalogEntryTypeKey(entry);
  item.lower_name = LowerCase(entry.name);
  item.entry = std::move(entry);
  item.origin = origin;
  return item;
}

}  // namespace

std::string LowerCase(std::string_view text) {
  text::CodePoints cps = text::DecodeUtf8(text);
  for (auto& cp : cps) cp = utf8proc_tolower(cp);
  return text::EncodeUtf8(cps);
}

ServiceMetadata labTestEntryToMetadata(const seed::LabTestExtendedEntry& entry) {
  ServiceMetadata m;
  m.lab_panel = NonEmpty(entry.category);
  m.specimen = NonEmpty(entry.specimen);
  m.short_name = NonEmpty(entry.short_name);
  m.unit = NonEmpty(entry.unit);
  m.reference_range = ReferenceRange{entry.reference_range.general, entry.reference_range.male,
                                     entry.reference_range.female, entry.reference_range.child};
  m.notes = NonEmpty(entry.notes);
  m.result_type = NonEmpty(entry.result_type);
  m.price_is_estimate = entry.price_is_estimate;
  return m;
}

ServiceMetadata extendedEntryToMetadata(const seed::ServicesExtendedEntry& entry) {
  ServiceMetadata m;
  m.type = NonEmpty(entry.type);
  m.loinc_code = NonEmpty(entry.loinc_code);
  m.unit = NonEmpty(entry.unit);
  m.result_type = NonEmpty(entry.result_type);
  if (auto general = NonEmpty(entry.reference_range_general)) {
    m.reference_range = ReferenceRange{.general = std::move(*general)};
  }
  m.reference_range_is_estimate = entry.reference_range_is_estimate.value_or(false);
  return m;
}

std::string catalogEntryTypeKey(const ServiceCatalogEntry& entry) {
  if (entry.metadata && entry.metadata->type && !entry.metadata->type->empty()) {
    return *entry.metadata->type;
  }
  if (entry.category == "visite") return "consultation_medicale";
  if (entry.category == "analyse") return "parametre_biologique";
  if (entry.category == "acte") return "autre_acte_soin";
  return entry.category;
}

Catalog BuildCatalog(std::span<const seed::ServiceSeed> starter,
                     const std::vector<seed::LabTestExtendedEntry>& lab_tests,
                     const std::vector<seed::ServicesExtendedEntry>& services) {
  Catalog c;
  c.items.reserve(starter.size() + lab_tests.size() + services.size());
  for (const auto& row : starter) {
    ServiceCatalogEntry e;
    e.slug = std::string(row.slug);
    e.name = std::string(row.name);
    e.category = std::string(row.category);
    e.specialty_ids = row.SpecialtyIds();
    e.price_min = e.price_median = e.price_max = row.price;
    e.metadata = ServiceMetadata{.price_is_estimate = true};
    c.starter_by_slug[e.slug] = c.items.size();
    c.items.push_back(Item(std::move(e), CatalogOrigin::kStarter));
  }
  for (const auto& lab : lab_tests) {
    ServiceCatalogEntry e;
    e.slug = lab.slug;
    e.name = lab.name;
    e.category = "analyse";
    e.price_min = e.price_median = e.price_max = lab.price;
    e.metadata = labTestEntryToMetadata(lab);
    c.lab_by_slug[e.slug] = c.items.size();
    c.items.push_back(Item(std::move(e), CatalogOrigin::kLabTest));
  }
  for (const auto& s : services) {
    ServiceCatalogEntry e;
    e.slug = s.uuid;
    e.name = s.name;
    e.category = s.category;
    e.specialty_ids = s.specialty_ids;
    e.price_min = s.price_min;
    e.price_median = s.price_median;
    e.price_max = s.price_max;
    e.metadata = extendedEntryToMetadata(s);
    c.services_by_uuid[e.slug] = c.items.size();
    c.items.push_back(Item(std::move(e), CatalogOrigin::kServices));
  }
  return c;
}

const CatalogItem* Catalog::Find(std::string_view slug) const {
  const std::string key(slug);
  for (const auto* lookup : {&starter_by_slug, &lab_by_slug, &services_by_uuid}) {
    if (auto it = lookup->find(key); it != lookup->end()) return &items[it->second];
  }
  return nullptr;
}

std::shared_ptr<ServiceCatalog> ServiceCatalog::Embedded() {
  static const std::shared_ptr<ServiceCatalog> kEmbedded =
      std::make_shared<ServiceCatalog>(CatalogSource{
          .starter = [] { return seed::DefaultServices(); },
          .lab_tests = [] { return seed::LoadLabTestExtendedCatalog(); },
          .services = [] { return seed::LoadServicesExtendedCatalog(); },
      });
  return kEmbedded;
}

Result<std::shared_ptr<const Catalog>> ServiceCatalog::Get() {
  std::lock_guard lock(mu_);
  if (catalog_) return catalog_;
  NV_ASSIGN_OR_RETURN(auto lab_tests, source_.lab_tests());
  NV_ASSIGN_OR_RETURN(auto services, source_.services());
  catalog_ = std::make_shared<const Catalog>(BuildCatalog(source_.starter(), lab_tests, services));
  return catalog_;
}

}  // namespace norvessa::routes::services
