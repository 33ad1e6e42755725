#pragma once

// How a synchronised record names a drug to the other stations. A catalogue drug's uuid is
// drawn on each station when the national catalogue is loaded, so it never travels: such a
// drug goes by its catalogue id (`drugCatalogId`). A drug the clinic entered by hand keeps
// its uuid on every station and goes by it (`drugId`). Coming in, either is turned back into
// this station's own drug uuid.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"

namespace norvessa::sync {

// At most one of the two is set by this program; a record from elsewhere may carry both,
// and the catalog id then decides.
struct DrugRef {
  std::optional<std::string> catalog_id;  // drugCatalogId
  std::optional<std::string> drug_id;     // drugId
  bool empty() const { return !catalog_id && !drug_id; }
  bool operator==(const DrugRef&) const = default;
};

// The reference of a local drug from its identity columns: its uuid when it is manual (any
// `is_manual` but 0), else its catalog id, and nothing for a catalogue drug without one.
DrugRef DrugRefOf(std::string_view uuid, std::int64_t is_manual,
                  const std::optional<std::string>& catalog_id);
DrugRef DrugRefOf(const models::Drug& drug);

// The reference of a row's `drug_uuid`: empty without a lookup when the row has none, else
// the drug read by uuid (a deleted one too); a failed read, also when no drug has that uuid,
// fails with "resolving drug %q: %w".
Result<DrugRef> drugRefFromUuid(models::Queries& q, const std::optional<std::string>& drug_uuid);

// This station's uuid of the drug a received reference names: by catalog id when one is
// given ("resolving drug catalog id %q: %w"), else by drug id ("resolving drug id %q: %w");
// none, without error, for an empty reference. Deleted drugs are found too. A drug that no
// local row bears is not the no-rows error of an apply statement ("the local copy kept its
// place"): its error has the kind not-found, its text the lookup's.
Result<std::optional<std::string>> resolveDrugUuid(models::Queries& q, const DrugRef& ref);

// The same two lookups over one page of records, each drug read once: a page of
// prescription items or usage rows names the same few drugs again and again. Failures are
// not kept, so a drug that arrives later in the page is found. The Queries comes with each
// call (a pulled page runs in its own transaction), so a kind can keep one as the family's
// page lookups.
class DrugRefCache {
 public:
  Result<DrugRef> FromUuid(models::Queries& q, const std::optional<std::string>& drug_uuid);
  Result<std::optional<std::string>> Resolve(models::Queries& q, const DrugRef& ref);

 private:
  std::map<std::string, DrugRef, std::less<>> refs_by_uuid_;
  std::map<std::string, std::string, std::less<>> uuids_by_catalog_id_;
  std::map<std::string, std::string, std::less<>> uuids_by_drug_id_;
};

}  // namespace norvessa::sync
