/*
 * Translates between a station's own drug uuids and the references sent to other stations. Both
 * directions go through a DrugRefCache, which looks in its own map first, reads the database on a
 * miss and stores only what was found. The two free functions run the same code on a cache that
 * lives for a single call.
 */
#include "modules/sync/drug_refs.h"

#include <fmt/format.h>

#include <utility>

#include "core/helpers/quote.h"

namespace norvessa::sync {
namespace {

// A received reference that no local drug bears must not read as an apply statement's
// no-rows error: the record is held until the drug arrives, not taken for an older copy.
Error Resolving(std::string_view what, std::string_view key, const Error& cause) {
  Error e = Wrap(fmt::format("resolving {} {}", what, helpers::Quote(key)), cause);
  // Tested on the wrapped error, so this relies on Wrap keeping the cause's kind. Only the kind
  // changes; the message still ends in the lookup's text.
  if (IsNoRows(e)) e.kind = ErrorKind::kNotFound;
  return e;
}

}  // namespace

DrugRef DrugRefOf(std::string_view uuid, std::int64_t is_manual,
                  const std::optional<std::string>& catalog_id) {
  DrugRef ref;
  if (is_manual != 0) {
    ref.drug_id = std::string(uuid);
  } else {
    ref.catalog_id = catalog_id;
  }
  return ref;
}

DrugRef DrugRefOf(const models::Drug& drug) {
  return DrugRefOf(drug.Uuid, drug.IsManual, drug.CatalogID);
}

Result<DrugRef> DrugRefCache::FromUuid(models::Queries& q,
                                       const std::optional<std::string>& drug_uuid) {
  if (!drug_uuid) return DrugRef{};
  if (auto it = refs_by_uuid_.find(*drug_uuid); it != refs_by_uuid_.end()) return it->second;
  auto drug = q.GetDrugByUuid(*drug_uuid);
  if (!drug) {
    // Not passed through Resolving, so a missing drug is not turned into not-found in this
    // direction.
    return Fail(Wrap(fmt::format("resolving drug {}", helpers::Quote(*drug_uuid)), drug.error()));
  }
  DrugRef ref = DrugRefOf(*drug);
  // An empty reference is stored too: a catalogue drug without a catalog id was found, and is not
  // read again.
  refs_by_uuid_.emplace(*drug_uuid, ref);
  return ref;
}

Result<std::optional<std::string>> DrugRefCache::Resolve(models::Queries& q, const DrugRef& ref) {
  // A catalog id that fails ends the call; the drug id beside it is not tried as a second choice.
  if (ref.catalog_id) {
    const std::string& key = *ref.catalog_id;
    if (auto it = uuids_by_catalog_id_.find(key); it != uuids_by_catalog_id_.end()) {
      return it->second;
    }
    auto drug = q.GetDrugByCatalogID(key);
    if (!drug) return Fail(Resolving("drug catalog id", key, drug.error()));
    // The map takes its copy before the next line moves the uuid out; the other way round it would
    // store a moved-from string.
    uuids_by_catalog_id_.emplace(key, drug->Uuid);
    return std::move(drug->Uuid);
  }
  if (ref.drug_id) {
    const std::string& key = *ref.drug_id;
    if (auto it = uuids_by_drug_id_.find(key); it != uuids_by_drug_id_.end()) return it->second;
    auto drug = q.GetDrugByUuid(key);
    if (!drug) return Fail(Resolving("drug id", key, drug.error()));
    uuids_by_drug_id_.emplace(key, drug->Uuid);
    return std::move(drug->Uuid);
  }
  return std::optional<std::string>();
}

Result<DrugRef> drugRefFromUuid(models::Queries& q, const std::optional<std::string>& drug_uuid) {
  DrugRefCache once;
  return once.FromUuid(q, drug_uuid);
}

Result<std::optional<std::string>> resolveDrugUuid(models::Queries& q, const DrugRef& ref) {
  DrugRefCache once;
  return once.Resolve(q, ref);
}

}  // namespace norvessa::sync
