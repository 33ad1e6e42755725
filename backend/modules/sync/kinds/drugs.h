#pragma once

// The drugs kind: the drugs the clinic entered by hand, newer wins, conflicts logged without
// snapshot or flag. A catalogue drug never travels and is never changed by a received one.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/drugs.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/drugs.h"

namespace norvessa::sync {

namespace kinds {
struct Drugs;
}

// The two conversions.
wire::DrugRow drugToRow(const models::Drug& row);
Result<models::ApplySyncedDrugParams> rowToApplySyncedDrugParams(const wire::DrugRow& row);

template <>
struct KindTraits<kinds::Drugs> {
  using Row = models::Drug;
  using Wire = wire::DrugRow;
  using Params = models::ApplySyncedDrugParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("drugs");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log drug conflict {}: {}",
      "",
      "sync: failed to adopt server drug {} after rejection: {}",
      "sync: failed to apply pulled drug {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The drugs member's row application.
Result<Applied> applySyncedDrugRow(models::Queries& q, const wire::DrugRow& row, bool adopt);

}  // namespace norvessa::sync
