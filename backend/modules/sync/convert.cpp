#include "modules/sync/convert.h"

#include "core/base/link_id.h"

namespace norvessa::sync {

std::string DrugLinkName(std::string_view uuid, std::int64_t is_manual,
                         const std::optional<std::string>& catalog_id) {
  if (is_manual == 0 && catalog_id) return "catalog:" + *catalog_id;
  return std::string(uuid);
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
  NV_ASSIGN_OR_RETURN(auto pairs, table == DrugLinkTable::kFavorites
                                      ? q.ListPractitionerDrugFavoritePairs()
                                      : q.ListPractitionerDrugUsagePairs());
  for (auto& pair : pairs) {
    if (PractitionerDrugLinkID(pair) == link_id) return std::move(pair);
  }
  return std::optional<models::PractitionerDrugPairRow>();
}

}  // namespace norvessa::sync
