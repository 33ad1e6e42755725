#pragma once

// The lab_request_items kind (one test of a laboratory request, with its result): newer wins,
// conflicts logged with the losing copy alone, no flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/lab_request_items.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/lab_request_items.h"

namespace norvessa::sync {

namespace kinds {
struct LabRequestItems;
}

wire::LabRequestItemRow labRequestItemToRow(const models::LabRequestItem& row);
Result<models::ApplySyncedLabRequestItemParams> rowToApplySyncedLabRequestItemParams(
    const wire::LabRequestItemRow& row);

template <>
struct KindTraits<kinds::LabRequestItems> {
  using Row = models::LabRequestItem;
  using Wire = wire::LabRequestItemRow;
  using Params = models::ApplySyncedLabRequestItemParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("labRequestItems");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log lab request item conflict {}: {}",
      "",
      "sync: failed to adopt server lab request item {} after rejection: {}",
      "sync: failed to apply pulled lab request item {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// Written or not written; an error when the conversion or the store refused the record
// (nothing written then). `adopt` writes on an equal time too.
Result<Applied> applySyncedLabRequestItemRow(models::Queries& q, const wire::LabRequestItemRow& row,
                                             bool adopt);

}  // namespace norvessa::sync
