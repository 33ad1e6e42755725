#pragma once

// The service components kind: a bundle service's link to one of its component services,
// append-only. A pulled link already present, under its uuid or under another for the same pair,
// stays as it is and nothing is logged.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/service_components.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/service_components.h"

namespace norvessa::sync {

namespace kinds {
struct ServiceComponents;
}

// The two conversions.
wire::ServiceComponentRow serviceComponentToRow(const models::ServiceComponent& row);
Result<models::ApplySyncedServiceComponentParams> rowToApplySyncedServiceComponentParams(
    const wire::ServiceComponentRow& row);

template <>
struct KindTraits<kinds::ServiceComponents> {
  using Row = models::ServiceComponent;
  using Wire = wire::ServiceComponentRow;
  using Params = models::ApplySyncedServiceComponentParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("serviceComponents");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log service component conflict {}: {}",
      "",
      "sync: failed to adopt server service component {} after rejection: {}",
      "sync: failed to apply pulled service component {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The service components member's row application.
Result<Applied> applySyncedServiceComponentRow(models::Queries& q,
                                               const wire::ServiceComponentRow& row, bool adopt);

}  // namespace norvessa::sync
