#pragma once

// The lab_requests kind (a laboratory request for a patient): newer wins, conflicts logged with the
// losing copy alone, no flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/lab_requests.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/lab_requests.h"

namespace norvessa::sync {

namespace kinds {
struct LabRequests;
}

wire::LabRequestRow labRequestToRow(const models::LabRequest& row);
Result<models::ApplySyncedLabRequestParams> rowToApplySyncedLabRequestParams(
    const wire::LabRequestRow& row);

template <>
struct KindTraits<kinds::LabRequests> {
  using Row = models::LabRequest;
  using Wire = wire::LabRequestRow;
  using Params = models::ApplySyncedLabRequestParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("labRequests");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log lab request conflict {}: {}",
      "",
      "sync: failed to adopt server lab request {} after rejection: {}",
      "sync: failed to apply pulled lab request {}: {}",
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
Result<Applied> applySyncedLabRequestRow(models::Queries& q, const wire::LabRequestRow& row,
                                         bool adopt);

}  // namespace norvessa::sync
