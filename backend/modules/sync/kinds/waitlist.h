#pragma once

// The waiting list kind: patients waiting for a slot, newer wins, conflicts logged with the
// losing copy alone and no flag.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/waitlist.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/waitlist.h"

namespace norvessa::sync {

wire::WaitlistRow waitlistToRow(const models::Waitlist& row);
// The bookkeeping times, then `lastContactedAt`, brought to the stored form;
// `preferredFrom` and `preferredTo` as received.
Result<models::ApplySyncedWaitlistEntryParams> rowToApplySyncedWaitlistEntryParams(
    const wire::WaitlistRow& r);

namespace kinds {
struct Waitlist;
}

template <>
struct KindTraits<kinds::Waitlist> {
  using Row = models::Waitlist;
  using Wire = wire::WaitlistRow;
  using Params = models::ApplySyncedWaitlistEntryParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("waitlist");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log waitlist conflict {}: {}",
      "",
      "sync: failed to adopt server waitlist entry {} after rejection: {}",
      "sync: failed to apply pulled waitlist entry {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The waitlist entry member's row application.
Result<Applied> applySyncedWaitlistEntryRow(models::Queries& q, const wire::WaitlistRow& row,
                                            bool adopt);

}  // namespace norvessa::sync
