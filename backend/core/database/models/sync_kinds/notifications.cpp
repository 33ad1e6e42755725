/*
 * Runs the notification sync statements on the caller's Dbtx and describes all four for the
 * statement catalogue. Besides the feed, lookup and upsert, it answers whether another row already
 * holds a notice's dedupe key, which the pull needs to know before it applies the record.
 */
#include "core/database/models/sync_kinds/notifications.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Notification>> ListNotificationsChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params) {
  return QueryMany<Notification>(db, kListNotificationsChangedSince, params);
}

Result<Notification> GetNotificationForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<Notification>(db, kGetNotificationForSync, uuid);
}

Result<Notification> ApplySyncedNotification(Dbtx& db,
                                             const ApplySyncedNotificationParams& params) {
  return QueryOne<Notification>(db, kApplySyncedNotification, params);
}

Result<bool> NotificationDedupeKeyHeldElsewhere(Dbtx& db,
                                                const NotificationDedupeKeyHeldParams& params) {
  // A failed query leaves the function here with its error, so a database fault is not mistaken
  // for a free key.
  NV_ASSIGN_OR_RETURN(std::int64_t held,
                      QueryOne<std::int64_t>(db, kNotificationDedupeKeyHeldElsewhere, params));
  // SQL has no separate boolean result, so EXISTS arrives as the integer 0 or 1.
  return held != 0;
}

void AppendSyncNotificationStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Notification, ChangedSinceParams>(kListNotificationsChangedSince,
                                                           StatementKind::kMany));
  out.push_back(Describe<Notification, std::string>(kGetNotificationForSync, StatementKind::kOne));
  out.push_back(Describe<Notification, ApplySyncedNotificationParams>(kApplySyncedNotification,
                                                                      StatementKind::kOne));
  // The row type is the raw integer the statement returns, not the bool that the caller sees.
  out.push_back(Describe<std::int64_t, NotificationDedupeKeyHeldParams>(
      kNotificationDedupeKeyHeldElsewhere, StatementKind::kOne));
}

}  // namespace norvessa::models
