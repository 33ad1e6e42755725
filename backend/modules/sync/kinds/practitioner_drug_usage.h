#pragma once

// The practitioner drug usage kind: how often and when a practitioner last prescribed a
// drug, one row per pair and named by the pair's link id, newer wins on the pair (counts
// made on two stations at once are not added: the later row stays), conflicts logged
// without snapshot or flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/practitioner_drug_usage.h"
#include "modules/sync/drug_refs.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/practitioner_drug_usage.h"

namespace norvessa::sync {

namespace kinds {
struct PractitionerDrugUsage;
}

// The two conversions; the drug's reference is the caller's.
wire::PractitionerDrugUsageRow practitionerDrugUsageToRow(
    const models::PractitionerDrugUsageLink& row, const DrugRef& drug);
Result<models::ApplySyncedPractitionerDrugUsageParams> rowToApplySyncedPractitionerDrugUsageParams(
    models::Queries& q, DrugRefCache& drugs, const wire::PractitionerDrugUsageRow& row);

template <>
struct KindTraits<kinds::PractitionerDrugUsage> {
  using Row = models::PractitionerDrugUsageLink;
  using Wire = wire::PractitionerDrugUsageRow;
  using Params = models::ApplySyncedPractitionerDrugUsageParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("practitionerDrugUsage");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  // A page names the same few drugs again and again: each is looked up once.
  using Lookups = DrugRefCache;
  static constexpr KindTexts kTexts{
      "sync: failed to log practitioner drug usage conflict {}: {}",
      "",
      "sync: failed to adopt server practitioner drug usage {} after rejection: {}",
      "sync: failed to apply pulled practitioner drug usage {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row, Lookups& drugs);
  static Result<Params> FromWire(models::Queries& q, const Wire& record, Lookups& drugs);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The usage member's row application.
Result<Applied> applySyncedPractitionerDrugUsageRow(models::Queries& q,
                                                    const wire::PractitionerDrugUsageRow& row,
                                                    bool adopt);

}  // namespace norvessa::sync
