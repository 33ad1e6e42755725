#include "modules/sync/convert.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/base/link_id.h"

namespace norvessa::sync {

namespace {

// The drug's link name as a prefix and a value, so that a scan can hash it unbuilt.
std::pair<std::string_view, std::string_view> DrugLinkNameParts(
    std::string_view uuid, std::int64_t is_manual, const std::optional<std::string>& catalog_id) {
  if (is_manual == 0 && catalog_id) return {"catalog:", *catalog_id};
  return {"", uuid};
}

}  // namespace

std::string DrugLinkName(std::string_view uuid, std::int64_t is_manual,
                         const std::optional<std::string>& catalog_id) {
  auto [prefix, value] = DrugLinkNameParts(uuid, is_manual, catalog_id);
  std::string name(prefix);
  name.append(value);
  return name;
}

std::string PractitionerDrugLinkIDOfName(std::string_view practitioner_uuid,
                                         std::string_view drug_link_name) {
  std::string name;
  name.reserve(practitioner_uuid.size() + 1 + drug_link_name.size());
  name.append(practitioner_uuid);
  name.push_back(':');
  name.append(drug_link_name);
  return LinkUUID(name);
}

std::string PractitionerDrugLinkID(std::string_view practitioner_uuid, const models::Drug& drug) {
  return PractitionerDrugLinkIDOfName(practitioner_uuid,
                                      DrugLinkName(drug.Uuid, drug.IsManual, drug.CatalogID));
}

Result<std::optional<models::PractitionerDrugPairRow>> FindPractitionerDrugLink(
    models::Queries& q, DrugLinkTable table, std::string_view link_id) {
  const std::optional<UUIDBytes> wanted = ParseUUID(link_id);
  if (!wanted) return std::optional<models::PractitionerDrugPairRow>();
  const bool favorites = table == DrugLinkTable::kFavorites;
  // The drugs read once each, the pairs without a join: a table of thousands of pairs
  // names a few hundred drugs, and a pulled deletion record scans it whole.
  NV_ASSIGN_OR_RETURN(auto drugs, favorites ? q.ListPractitionerDrugFavoriteDrugs()
                                            : q.ListPractitionerDrugUsageDrugs());
  std::unordered_map<std::string_view, const models::LinkedDrugRow*> by_uuid;
  by_uuid.reserve(drugs.size());
  for (const auto& d : drugs) by_uuid.emplace(d.Uuid, &d);
  NV_ASSIGN_OR_RETURN(auto pairs, favorites ? q.ListPractitionerDrugFavoritePairs()
                                            : q.ListPractitionerDrugUsagePairs());
  // Each pair's id compared as bytes, its name never built. A drug no row bears any more
  // names the pair by its uuid, as a manual drug's does.
  const std::optional<std::string> none;
  std::string scratch;
  for (auto& pair : pairs) {
    auto drug = by_uuid.find(pair.DrugUuid);
    const bool found = drug != by_uuid.end();
    auto [prefix, value] = DrugLinkNameParts(pair.DrugUuid, found ? drug->second->IsManual : 1,
                                             found ? drug->second->CatalogID : none);
    if (LinkUUIDBytes({pair.PractitionerUuid, ":", prefix, value}, scratch) == *wanted) {
      return std::move(pair);
    }
  }
  return std::optional<models::PractitionerDrugPairRow>();
}

}  // namespace norvessa::sync
