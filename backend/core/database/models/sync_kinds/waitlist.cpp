/*
 * Runs the waiting list's sync statements through the shared query helpers: a page of changed
 * rows, the stored copy of one uuid, and the write of a received record. The same statements are
 * also described for the registry, with the row and parameter types used to run them.
 */
#include "core/database/models/sync_kinds/waitlist.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Waitlist>> ListWaitlistChangedSince(Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<Waitlist>(db, kListWaitlistChangedSince, params);
}

Result<Waitlist> GetWaitlistEntryForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<Waitlist>(db, kGetWaitlistEntryForSync, uuid);
}

// A stored copy that stays makes RETURNING yield nothing, so callers have to tell that no-rows
// error apart from a real database failure.
Result<Waitlist> ApplySyncedWaitlistEntry(Dbtx& db, const ApplySyncedWaitlistEntryParams& params) {
  return QueryOne<Waitlist>(db, kApplySyncedWaitlistEntry, params);
}

void AppendSyncWaitlistStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<Waitlist, ChangedSinceParams>(kListWaitlistChangedSince, StatementKind::kMany));
  out.push_back(Describe<Waitlist, std::string>(kGetWaitlistEntryForSync, StatementKind::kOne));
  out.push_back(Describe<Waitlist, ApplySyncedWaitlistEntryParams>(kApplySyncedWaitlistEntry,
                                                                   StatementKind::kOne));
}

}  // namespace norvessa::models
