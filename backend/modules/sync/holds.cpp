/*
 * Keeps pulled records that could not be written, with the reason and counts of tries, so later
 * rounds can try them again. A first failure enters through HoldPulled; HoldsToTry hands the
 * records back, and each attempt is then reported through NoteHoldFailed or ReleaseHold. The
 * failed list and the waiting count share one threshold, so a hold falls in exactly one of them.
 */
#include "modules/sync/holds.h"

#include <algorithm>

#include "core/helpers/timestamps.h"

namespace norvessa::sync {

Status HoldPulled(KindCall& call, const wire::Kind& kind, std::string_view entity_type,
                  const Json& record, std::string_view reason) {
  models::UpsertSyncPullHoldParams p;
  p.EntityType = entity_type;
  p.EntityID = record.value("id", "");
  p.Record = record.dump();
  // The answer check let only readable times through; a version without one sorts first.
  auto time = record.find(kind.time_key);
  if (time != record.end() && time->is_string()) {
    // One instant gets one spelling, so 10:00:00Z and 10:00:00.000Z count as the same version.
    // Text that does not parse is kept as it came.
    auto normal = helpers::NormalizeISOTimestamp(time->get_ref<const std::string&>());
    p.RecordTime = normal ? *normal : time->get<std::string>();
  }
  p.Reason = reason;
  p.Now = helpers::FormatISOTimestamp(call.clock.Now());
  // Outside a caught-up round the try still counts, but not toward being listed as failed.
  p.CaughtUp = call.caught_up ? 1 : 0;
  return models::UpsertSyncPullHold(call.q.db(), p);
}

Status NoteHoldFailed(KindCall& call, std::string_view entity_type, std::string_view id,
                      std::string_view reason) {
  return models::RecordSyncPullHoldTry(
      call.q.db(), {std::string(reason), helpers::FormatISOTimestamp(call.clock.Now()),
                    call.caught_up ? 1 : 0, std::string(entity_type), std::string(id)});
}

Result<std::vector<models::SyncPullHold>> HoldsToTry(models::Queries& q,
                                                     std::string_view entity_type) {
  return models::ListSyncPullHoldsToTry(
      q.db(), {std::string(entity_type), static_cast<std::int64_t>(kHoldTriesPerRound)});
}

Status ReleaseHold(models::Queries& q, std::string_view entity_type, std::string_view id) {
  return models::DeleteSyncPullHold(q.db(), {std::string(entity_type), std::string(id)});
}

Status RetryHold(models::Queries& q, std::string_view entity_type, std::string_view id) {
  // Checked before the table is touched, so a type that is not pulled gets its own error.
  const bool pulled = std::ranges::any_of(
      wire::kKinds, [&](const wire::Kind& k) { return k.pulled && k.entity_type == entity_type; });
  if (!pulled) return Failf("retry is not supported for {}", entity_type);
  NV_ASSIGN_OR_RETURN(bool held,
                      models::ResetSyncPullHold(q.db(), {std::string(entity_type), std::string(id)}));
  if (!held) return Fail(MakeError("the record is no longer held"));
  return Ok();
}

Result<std::vector<models::SyncPullHold>> ListHolds(models::Queries& q) {
  return models::ListSyncPullHolds(q.db());
}

Result<std::vector<models::FailedSyncPullHold>> FailedHolds(models::Queries& q) {
  // A hold with 30 tries, 9 of them caught up, is still waiting; one more caught-up failure lists
  // it here.
  return models::ListFailedSyncPullHolds(q.db(), kHoldCaughtUpTriesBeforeFailed);
}

Result<std::int64_t> WaitingHoldCount(models::Queries& q) {
  return models::CountWaitingSyncPullHolds(q.db(), kHoldCaughtUpTriesBeforeFailed);
}

}  // namespace norvessa::sync
