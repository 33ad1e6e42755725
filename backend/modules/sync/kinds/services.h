/*
 * Connects the services table to the generic sync code: one specialization names the row, wire and
 * parameter types, the fixed settings and the steps that Family runs for a push or a pull.
 */
#pragma once

// The services kind: the clinic's billable services, newer wins, conflicts logged without
// snapshot or flag.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/services.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/services.h"

namespace norvessa::sync {

namespace kinds {
// Used only as a template argument to pick the specialization below, so it needs no definition
// here.
struct Services;
}

// The two conversions.
wire::ServiceRow serviceToRow(const models::Service& row);
Result<models::ApplySyncedServiceParams> rowToApplySyncedServiceParams(const wire::ServiceRow& row);

// Code that uses Family<kinds::Services> must include this header first, because the
// specialization has to be declared before its first use.
template <>
struct KindTraits<kinds::Services> {
  using Row = models::Service;
  using Wire = wire::ServiceRow;
  using Params = models::ApplySyncedServiceParams;
  // Resolved at compile time from the push key.
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("services");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  // Each text that is not empty has two slots, filled in order; keep both when rewording one.
  static constexpr KindTexts kTexts{
      "sync: failed to log service conflict {}: {}",
      "",
      "sync: failed to adopt server service {} after rejection: {}",
      "sync: failed to apply pulled service {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  // With no Lookups alias in these traits, ToWire and FromWire take no cache argument.
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The services member's row application.
Result<Applied> applySyncedServiceRow(models::Queries& q, const wire::ServiceRow& row, bool adopt);

}  // namespace norvessa::sync
