#pragma once

// The practitioners kind, pushed and pulled like the others: records made on another station
// name practitioners by uuid and need them here. The practitioner's Arabic texts, pictures
// and employee link never travel and are never written by sync. Conflicts logged without
// snapshot or flag.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/practitioners.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/practitioners.h"

namespace norvessa::sync {

namespace kinds {
struct Practitioners;
}

// The two conversions.
wire::PractitionerRow practitionerToRow(const models::Practitioner& row);
Result<models::ApplySyncedPractitionerParams> rowToApplySyncedPractitionerParams(
    const wire::PractitionerRow& row);

template <>
struct KindTraits<kinds::Practitioners> {
  using Row = models::Practitioner;
  using Wire = wire::PractitionerRow;
  using Params = models::ApplySyncedPractitionerParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("practitioners");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log practitioner conflict {}: {}",
      "",
      "sync: failed to adopt server practitioner {} after rejection: {}",
      "sync: failed to apply pulled practitioner {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The practitioners member's row application.
Result<Applied> applySyncedPractitionerRow(models::Queries& q, const wire::PractitionerRow& row,
                                           bool adopt);

}  // namespace norvessa::sync
