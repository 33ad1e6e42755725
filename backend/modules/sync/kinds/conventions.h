/*
 * Declares what the shared sync template needs to handle conventions: the row types, the settings
 * and the static hooks, gathered in one KindTraits specialization. The template is chosen by a tag
 * type and calls the hooks through it, so their names and signatures have to match those of the
 * other kinds.
 */
#pragma once

// The conventions kind: agreements with payers, newer wins, conflicts logged without
// snapshot or flag.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/conventions.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/conventions.h"

namespace norvessa::sync {

namespace kinds {
// A tag that selects the specialization below; it needs no definition for that.
struct Conventions;
}

// The two conversions.
wire::ConventionRow conventionToRow(const models::Convention& row);
// Returns a Result because a received time may not be readable; the opposite conversion cannot
// fail.
Result<models::ApplySyncedConventionParams> rowToApplySyncedConventionParams(
    const wire::ConventionRow& row);

template <>
struct KindTraits<kinds::Conventions> {
  using Row = models::Convention;
  using Wire = wire::ConventionRow;
  using Params = models::ApplySyncedConventionParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("conventions");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  // Matched by position, so the order matters. Where a text has placeholders, the first takes the
  // record's id and the second the error.
  static constexpr KindTexts kTexts{
      "sync: failed to log convention conflict {}: {}",
      "",
      "sync: failed to adopt server convention {} after rejection: {}",
      "sync: failed to apply pulled convention {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  // Returns a Result and takes the Queries to fit the common hook form, though this kind uses
  // neither possibility.
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The conventions member's row application.
Result<Applied> applySyncedConventionRow(models::Queries& q, const wire::ConventionRow& row,
                                         bool adopt);

}  // namespace norvessa::sync
