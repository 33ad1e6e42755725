#pragma once

// The practitioner drug favourites kind: a practitioner's favourite drug, append-only, one
// row per pair and named by the pair's link id. A pulled favourite present already stays as
// it is and nothing is logged; one whose drug this station lacks is held until it arrives.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/practitioner_drug_favorites.h"
#include "modules/sync/drug_refs.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/practitioner_drug_favorites.h"

namespace norvessa::sync {

namespace kinds {
struct PractitionerDrugFavorites;
}

// The two conversions; the drug's reference is the caller's.
wire::PractitionerDrugFavoriteRow practitionerDrugFavoriteToRow(
    const models::PractitionerDrugFavoriteLink& row, const DrugRef& drug);
Result<models::ApplySyncedPractitionerDrugFavoriteParams>
rowToApplySyncedPractitionerDrugFavoriteParams(models::Queries& q, DrugRefCache& drugs,
                                               const wire::PractitionerDrugFavoriteRow& row);

template <>
struct KindTraits<kinds::PractitionerDrugFavorites> {
  using Row = models::PractitionerDrugFavoriteLink;
  using Wire = wire::PractitionerDrugFavoriteRow;
  using Params = models::ApplySyncedPractitionerDrugFavoriteParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("practitionerDrugFavorites");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  // A page names the same few drugs again and again: each is looked up once.
  using Lookups = DrugRefCache;
  static constexpr KindTexts kTexts{
      "sync: failed to log practitioner drug favorite conflict {}: {}",
      "",
      "sync: failed to adopt server practitioner drug favorite {} after rejection: {}",
      "sync: failed to apply pulled practitioner drug favorite {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row, Lookups& drugs);
  static Result<Params> FromWire(models::Queries& q, const Wire& record, Lookups& drugs);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The favourites member's row application.
Result<Applied> applySyncedPractitionerDrugFavoriteRow(models::Queries& q,
                                                       const wire::PractitionerDrugFavoriteRow& row,
                                                       bool adopt);

}  // namespace norvessa::sync
