#pragma once

// The convention services kind: a payer convention's link to a service it covers, append-only. A
// pulled link already present, under its uuid or under another for the same pair, stays as it is
// and nothing is logged.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/convention_services.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/convention_services.h"

namespace norvessa::sync {

namespace kinds {
struct ConventionServices;
}

// The two conversions.
wire::ConventionServiceRow conventionServiceToRow(const models::ConventionService& row);
Result<models::ApplySyncedConventionServiceParams> rowToApplySyncedConventionServiceParams(
    const wire::ConventionServiceRow& row);

template <>
struct KindTraits<kinds::ConventionServices> {
  using Row = models::ConventionService;
  using Wire = wire::ConventionServiceRow;
  using Params = models::ApplySyncedConventionServiceParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("conventionServices");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log convention service conflict {}: {}",
      "",
      "sync: failed to adopt server convention service {} after rejection: {}",
      "sync: failed to apply pulled convention service {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The convention services member's row application.
Result<Applied> applySyncedConventionServiceRow(models::Queries& q,
                                                const wire::ConventionServiceRow& row, bool adopt);

}  // namespace norvessa::sync
