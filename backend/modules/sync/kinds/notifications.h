#pragma once

// The notifications kind: its two conversions, its traits and its row application. A
// conflict keeps the losing copy alone and raises no flag. Stations that each raise the same
// notice hold it under different uuids with one `dedupe_key`: a pulled copy of a notice held
// here under another uuid is that same notice, and is neither written nor logged nor held
// (otherwise the key's uniqueness would hold it for ever).

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/notifications.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/notifications.h"

namespace norvessa::sync {

wire::NotificationRow notificationToRow(const models::Notification& row);
Result<models::ApplySyncedNotificationParams> rowToApplySyncedNotificationParams(
    const wire::NotificationRow& r);

namespace kinds {
struct Notifications;
}

template <>
struct KindTraits<kinds::Notifications> {
  using Row = models::Notification;
  using Wire = wire::NotificationRow;
  using Params = models::ApplySyncedNotificationParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("notifications");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log notification conflict {}: {}",
      "",
      "sync: failed to adopt server notification {} after rejection: {}",
      "sync: failed to apply pulled notification {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
  // True when another notification here holds the record's `dedupeKey`.
  static Result<bool> SameRecordHeld(models::Queries& q, const Wire& record);
};

Result<Applied> applySyncedNotificationRow(models::Queries& q, const wire::NotificationRow& row,
                                           bool adopt);

}  // namespace norvessa::sync
