#pragma once

// The prescription_items kind (one drug line of a prescription): newer wins, conflicts
// logged with the losing copy alone, no flag. A line names its drug by the drug reference
// (drug_refs.h), read once per page for each drug the page names.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/prescription_items.h"
#include "modules/sync/drug_refs.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/prescription_items.h"

namespace norvessa::sync {

namespace kinds {
struct PrescriptionItems;
}

// The line's wire record with the reference of its drug as drugRefFromUuid made it.
wire::PrescriptionItemRow prescriptionItemToRow(const DrugRef& drug,
                                                const models::PrescriptionItem& row);
// The parameters with `drug_uuid`, this station's uuid of the drug the record names (none
// when it names none).
Result<models::ApplySyncedPrescriptionItemParams> rowToApplySyncedPrescriptionItemParams(
    const wire::PrescriptionItemRow& row, std::optional<std::string> drug_uuid);

template <>
struct KindTraits<kinds::PrescriptionItems> {
  using Row = models::PrescriptionItem;
  using Wire = wire::PrescriptionItemRow;
  using Params = models::ApplySyncedPrescriptionItemParams;
  // The drugs a page of lines names, each read once.
  using Lookups = DrugRefCache;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("prescriptionItems");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log prescription item conflict {}: {}",
      "",
      "sync: failed to adopt server prescription item {} after rejection: {}",
      "sync: failed to apply pulled prescription item {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  // A line whose drug row cannot be read fails with "resolving drug for prescription item
  // %s: %w"; the family quarantines that line alone.
  static Result<Wire> ToWire(models::Queries& q, const Row& row, Lookups& lookups);
  // A reference that no local drug bears fails ("resolving drug catalog id %q: %w",
  // "resolving drug id %q: %w"): the record is held until the drug is here.
  static Result<Params> FromWire(models::Queries& q, const Wire& record, Lookups& lookups);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// Written or not written; an error when the conversion or the store refused the record
// (nothing written then). `adopt` writes on an equal time too.
Result<Applied> applySyncedPrescriptionItemRow(models::Queries& q,
                                               const wire::PrescriptionItemRow& row, bool adopt);

}  // namespace norvessa::sync
