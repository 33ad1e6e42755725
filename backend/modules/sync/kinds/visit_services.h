#pragma once

// The visit_services kind (a billable service charged on an appointment): newer wins, conflicts
// logged with the losing copy alone, no flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/visit_services.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/visit_services.h"

namespace norvessa::sync {

namespace kinds {
struct VisitServices;
}

wire::VisitServiceRow visitServiceToRow(const models::VisitService& row);
Result<models::ApplySyncedVisitServiceParams> rowToApplySyncedVisitServiceParams(
    const wire::VisitServiceRow& row);

template <>
struct KindTraits<kinds::VisitServices> {
  using Row = models::VisitService;
  using Wire = wire::VisitServiceRow;
  using Params = models::ApplySyncedVisitServiceParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("visitServices");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log visit service conflict {}: {}",
      "",
      "sync: failed to adopt server visit service {} after rejection: {}",
      "sync: failed to apply pulled visit service {}: {}",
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
Result<Applied> applySyncedVisitServiceRow(models::Queries& q, const wire::VisitServiceRow& row,
                                           bool adopt);

}  // namespace norvessa::sync
