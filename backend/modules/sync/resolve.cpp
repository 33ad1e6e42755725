/*
 * Settles one sync conflict inside a single write transaction. ResolveConflict loads the conflict,
 * writes the discarded copy back if the user chose the side that had lost, marks the conflict
 * resolved and then reconsiders the record's flag. That order matters, since the flag step counts
 * the conflicts still unresolved and must not count this one. The entity type is text, so
 * applyDiscardedData turns it into a compile-time kind, and WriteBack does the decoding, stamping
 * and applying for that kind. Every error returns before the commit.
 */
#include "modules/sync/resolve.h"

#include <chrono>

#include "core/database/models/sync_conflict_flags.h"
#include "core/database/models/sync_conflicts.h"
#include "core/helpers/quote.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/review_kinds.h"

namespace norvessa::sync {
namespace {

// `floor` raised to one millisecond after `time` when that is later.
void RaiseAfter(std::string& floor, std::string_view time) {
  // A time that does not parse leaves `floor` as it was. Otherwise, with `floor` at 10:00:00.000Z
  // and a time of 10:00:05.000Z the result is 10:00:05.001Z, and an equal time still adds the
  // millisecond. Comparing as text works because both come from the same formatter.
  auto parsed = helpers::ParseISOTimestamp(time);
  if (!parsed) return;
  std::string next = helpers::FormatISOTimestamp(*parsed + std::chrono::milliseconds(1));
  if (next > floor) floor = std::move(next);
}

template <class Kind>
Status WriteBack(models::Queries& q, const Clock& clock, std::string_view kept_source,
                 const std::optional<std::string>& kept_data, std::string_view discarded_data) {
  using Traits = KindTraits<Kind>;
  NV_ASSIGN_OR_RETURN(typename Traits::Wire copy, DiscardedRow<Kind>(kept_source, discarded_data));
  // Stamped "now" alone, the copy would lose to a station row dated ahead of this clock and
  // to a kept copy from a station whose clock runs fast, and the user's choice would be
  // dropped here or at the service.
  std::string stamp = helpers::FormatISOTimestamp(clock.Now());
  // A row missing here is fine and sets no floor. Any other read error stops the write, because
  // the stamp could then fall behind a row that was never seen.
  auto local = Traits::ReadLocal(q, copy);
  if (local) {
    RaiseAfter(stamp, local->UpdatedAt);
  } else if (!IsNoRows(local.error())) {
    return Fail(local.error());
  }
  // The kept copy only helps choose the stamp, so if it is absent, empty or undecodable that floor
  // is skipped. The discarded copy, by contrast, must decode, since it is what gets written.
  if (kept_data && !kept_data->empty()) {
    if (auto kept = KeptRow<Kind>(kept_source, *kept_data)) RaiseAfter(stamp, kept->updatedAt);
  }
  copy.updatedAt = std::move(stamp);
  NV_ASSIGN_OR_RETURN(Applied applied, Family<Kind>::ApplyRow(q, copy, /*adopt=*/false));
  // The call can succeed without writing. Treated as success, that would close the conflict while
  // the user's choice was lost.
  if (applied == Applied::kNotWritten) {
    return Fail(MakeError("the chosen copy could not be written"));
  }
  return Ok();
}

// A parent that is not on this station has no flag to clear.
Result<std::optional<std::string>> ParentOf(Result<std::string> lookup) {
  // Callers can tell an absent parent, an empty optional, from a failed lookup, which stays an
  // error.
  if (lookup) return std::optional<std::string>(std::move(*lookup));
  if (IsNoRows(lookup.error())) return std::optional<std::string>();
  return Fail(lookup.error());
}

// The conflict being closed must already be marked resolved, or it would count itself and the flag
// would stay.
Status ClearPatientUnlessOpen(models::Queries& q, std::string_view patient) {
  NV_ASSIGN_OR_RETURN(std::int64_t open, models::CountUnresolvedConflictsForPatient(q.db(), patient));
  if (open == 0) return models::ClearPatientConflictFlag(q.db(), patient);
  return Ok();
}

Status ClearPaymentUnlessOpen(models::Queries& q, std::string_view payment) {
  NV_ASSIGN_OR_RETURN(std::int64_t open, models::CountUnresolvedConflictsForPayment(q.db(), payment));
  if (open == 0) return models::ClearPaymentConflictFlag(q.db(), payment);
  return Ok();
}

}  // namespace

Status applyDiscardedData(models::Queries& q, const Clock& clock, std::string_view entity_type,
                          std::string_view kept_source, const std::optional<std::string>& kept_data,
                          std::string_view discarded_data) {
  Status out = Ok();
  // The visitor's result says only whether the type names a reviewable kind; the write's own
  // status travels through `out`. It is still Ok when no kind matched, so `reviewable` is checked
  // first.
  const bool reviewable = VisitReviewableKind(entity_type, [&]<class Kind>() {
    out = WriteBack<Kind>(q, clock, kept_source, kept_data, discarded_data);
  });
  if (!reviewable) {
    return Failf("resolving a {} conflict isn't supported yet", helpers::Quote(entity_type));
  }
  return out;
}

Status clearConflictFlagIfNoneRemain(models::Queries& q, std::string_view entity_type,
                                     std::string_view entity_uuid) {
  if (entity_type == "patients") {
    NV_RETURN_IF_ERROR(ClearPatientUnlessOpen(q, entity_uuid));
  } else if (entity_type == "payments") {
    NV_RETURN_IF_ERROR(ClearPaymentUnlessOpen(q, entity_uuid));
  } else if (entity_type == "appointments") {
    NV_RETURN_IF_ERROR(models::ClearAppointmentConflictFlag(q.db(), entity_uuid));
  } else if (entity_type == "consultations") {
    NV_RETURN_IF_ERROR(models::ClearConsultationConflictFlag(q.db(), entity_uuid));
    // A consultation's conflict also weighs on its patient, so the patient's flag is reconsidered
    // too. A transaction's payment is handled the same way below.
    NV_ASSIGN_OR_RETURN(auto patient,
                        ParentOf(models::GetConsultationPatientUuid(q.db(), entity_uuid)));
    if (patient) NV_RETURN_IF_ERROR(ClearPatientUnlessOpen(q, *patient));
  } else if (entity_type == "payment_transactions") {
    NV_ASSIGN_OR_RETURN(auto payment,
                        ParentOf(models::GetPaymentUuidForTransaction(q.db(), entity_uuid)));
    if (payment) NV_RETURN_IF_ERROR(ClearPaymentUnlessOpen(q, *payment));
  }
  return Ok();
}

Status ResolveConflict(database::Pool& db, const Clock& clock, std::string_view conflict_uuid,
                       std::string_view resolution, std::string_view resolved_by) {
  if (resolution != kKeepMine && resolution != kKeepTheirs) {
    return Failf("unknown resolution {}", helpers::Quote(resolution));
  }
  // Taking the write lock before reading makes a second resolver wait, and it then finds
  // ResolvedAt set.
  NV_ASSIGN_OR_RETURN(database::Tx tx, db.BeginImmediate());
  models::Queries q(tx);
  NV_ASSIGN_OR_RETURN(models::SyncConflict conflict,
                      models::GetSyncConflictByUuid(tx, conflict_uuid));
  if (conflict.ResolvedAt) return Fail(MakeError("this conflict was already resolved"));
  // keep_mine over a kept cloud copy, or keep_theirs over a kept local one, picks the discarded
  // side. In the other two pairings the chosen copy is the one already kept, and only the
  // conflict's state changes.
  const bool writes_back = (resolution == kKeepMine && conflict.KeptSource == kKeptCloud) ||
                           (resolution == kKeepTheirs && conflict.KeptSource == kKeptLocal);
  if (writes_back) {
    NV_RETURN_IF_ERROR(applyDiscardedData(q, clock, conflict.EntityType, conflict.KeptSource,
                                          conflict.KeptData, conflict.DiscardedData));
  }
  NV_RETURN_IF_ERROR(models::MarkSyncConflictResolved(
      tx, {std::string(resolved_by), std::string(resolution), conflict.Uuid}));
  NV_RETURN_IF_ERROR(clearConflictFlagIfNoneRemain(q, conflict.EntityType, conflict.EntityUuid));
  return tx.Commit();
}

}  // namespace norvessa::sync
