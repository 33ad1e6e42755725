/*
 * Answers the sync review screens from the station's database. A record's open conflicts are
 * loaded and each is expanded into a field-by-field diff, while the overview reduces the same
 * comparison to an identical flag. The overview also merges quarantined rows and failed holds into
 * one time-ordered section. Every read must succeed or the whole answer is refused, but a diff
 * that cannot be computed never drops its conflict from a list. Resolving a conflict is handed to
 * the sync module together with the service's clock.
 */
#include "routes/syncconflicts/services.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_conflicts.h"
#include "core/helpers/response.h"
#include "modules/sync/conflict_diff.h"
#include "modules/sync/holds.h"
#include "modules/sync/resolve.h"

namespace norvessa::routes::syncconflicts {
namespace {

// The message constants are string views, so the text is copied into an owned string before it is
// passed on with the underlying error.
template <class T>
APIResponse<T> Refused(std::string_view message, const Error& error) {
  return helpers::Fail<T>(std::string(message), error);
}

std::vector<FieldDiff> ToFieldDiffs(const std::vector<sync::FieldChange>& changes) {
  std::vector<FieldDiff> out;
  out.reserve(changes.size());
  // The braces fill FieldDiff by position, so its members must stay in the order field, old value,
  // new value.
  for (const auto& c : changes) out.push_back({c.Field, c.Old, c.New});
  return out;
}

// The stored columns are copied as they are; only the diff is computed, at read time, through the
// same call that isIdenticalConflict uses.
SyncConflict ToSyncConflict(models::Queries& q, const models::SyncConflict& row) {
  SyncConflict out;
  out.uuid = row.Uuid;
  out.entity_type = row.EntityType;
  out.entity_uuid = row.EntityUuid;
  out.kept_source = row.KeptSource;
  out.created_at = row.CreatedAt;
  out.resolved_at = row.ResolvedAt;
  out.resolved_by = row.ResolvedBy;
  out.resolution = row.Resolution;
  auto diff = sync::ComputeConflictDiff(q, row.EntityType, row.EntityUuid, row.KeptSource,
                                        row.KeptData, row.DiscardedData);
  // There are three outcomes. A failure is logged and leaves diff unset, a success holding no
  // comparison leaves it unset without a log entry, and a success holding a list sets it, even
  // when that list is empty because the copies agree.
  if (!diff) {
    log::Entry(log::Level::kError, kDiffFailedEntry,
               {{"uuid", row.Uuid}, {"error", diff.error().message}});
  } else if (*diff) {
    out.diff = ToFieldDiffs(**diff);
  }
  return out;
}

// Both copies agree on every compared field; a failure or no comparison says no, silently.
template <class Row>
bool isIdenticalConflict(models::Queries& q, const Row& r) {
  auto diff = sync::ComputeConflictDiff(q, r.EntityType, r.EntityUuid, r.KeptSource, r.KeptData,
                                        r.DiscardedData);
  // The order of the tests matters: the result must hold a value before the optional inside it is
  // read, and that optional must be set before its list is. Swapping them would dereference
  // something empty.
  return diff && *diff && (*diff)->empty();
}

// A review list's row, with or without its record's date.
template <class Row>
ConflictListItem ConflictItem(models::Queries& q, const Row& r,
                              std::optional<std::string> display_date) {
  ConflictListItem item;
  item.uuid = r.ConflictUuid;
  item.entity_type = r.EntityType;
  item.entity_uuid = r.EntityUuid;
  // A record without a name is listed under an empty string, so the item itself stays in the list.
  item.display_name = r.DisplayName.value_or("");
  item.display_date = std::move(display_date);
  item.kept_source = r.KeptSource;
  item.identical = isIdenticalConflict(q, r);
  item.created_at = r.CreatedAt;
  return item;
}

// The count is derived from the items here, so a section cannot report a number that differs from
// its list.
ConflictSection Section(std::string entity_type, std::string label,
                        std::vector<ConflictListItem> items) {
  ConflictSection s{std::move(entity_type), std::move(label), 0, std::move(items)};
  // Reads the section's own list, because the items parameter has already been moved from.
  s.count = static_cast<std::int64_t>(s.items.size());
  return s;
}

// Builds an item for a row that failed to sync, which has no two copies to compare; kept_source
// and identical therefore keep their defaults.
ConflictListItem FailedItem(std::string_view kind, const std::string& entity_type,
                            const std::string& entity_id, std::string reason,
                            std::string created_at) {
  ConflictListItem item;
  // Held rows get a prefix, so a record that is both quarantined and held yields two different
  // ids: appointments with a-1 gives "held:appointments:a-1" when held and "appointments:a-1" when
  // quarantined.
  item.uuid = (kind == kHeldItem ? std::string(kHeldItem) + ":" : std::string()) + entity_type +
              ":" + entity_id;
  item.entity_type = entity_type;
  item.entity_uuid = entity_id;
  // No name is looked up for these rows, so the entity id is shown in its place.
  item.display_name = entity_id;
  item.reason = std::move(reason);
  item.created_at = std::move(created_at);
  item.kind = kind;
  return item;
}

}  // namespace

APIResponse<ListSyncConflictsResponse> SyncConflictService::ListUnresolved(
    std::string_view entity_type, std::string_view entity_uuid) {
  models::Queries q(*pool_);
  auto own = models::ListUnresolvedSyncConflicts(
      *pool_, {std::string(entity_type), std::string(entity_uuid)});
  if (!own) return Refused<ListSyncConflictsResponse>(kLoadConflictsFailed, own.error());
  std::vector<models::SyncConflict> rows = std::move(*own);
  // Starts as a successful empty list, so entity types without child records pass the check below
  // and add nothing.
  Result<std::vector<models::SyncConflict>> below = std::vector<models::SyncConflict>();
  if (entity_type == "payments") {
    below = models::ListUnresolvedPaymentTransactionConflictsForPayment(*pool_, entity_uuid);
  } else if (entity_type == "patients") {
    below = models::ListUnresolvedConsultationConflictsForPatient(*pool_, entity_uuid);
  }
  // A failed child query refuses the whole answer, so the caller never takes the record's own
  // conflicts for the complete list.
  if (!below) return Refused<ListSyncConflictsResponse>(kLoadConflictsFailed, below.error());
  // Appending keeps the parent's conflicts ahead of the children's and preserves the order within
  // each part; the combined list is not sorted again.
  std::move(below->begin(), below->end(), std::back_inserter(rows));

  ListSyncConflictsResponse out;
  out.conflicts.reserve(rows.size());
  for (const auto& row : rows) out.conflicts.push_back(ToSyncConflict(q, row));
  return helpers::Success(std::move(out), "");
}

APIResponse<ListAllConflictsResponse> SyncConflictService::ListAll() {
  models::Queries q(*pool_);
  auto patients = models::ListAllUnresolvedPatientConflicts(*pool_);
  if (!patients) return Refused<ListAllConflictsResponse>(kLoadConflictsFailed, patients.error());
  auto consultations = models::ListAllUnresolvedConsultationConflicts(*pool_);
  if (!consultations) {
    return Refused<ListAllConflictsResponse>(kLoadConflictsFailed, consultations.error());
  }
  auto appointments = models::ListAllUnresolvedAppointmentConflicts(*pool_);
  if (!appointments) {
    return Refused<ListAllConflictsResponse>(kLoadConflictsFailed, appointments.error());
  }
  auto payments = models::ListAllUnresolvedPaymentConflicts(*pool_);
  if (!payments) return Refused<ListAllConflictsResponse>(kLoadConflictsFailed, payments.error());

  // The three dated sections share one row type, so one conversion serves them. It captures q by
  // reference and is only called within this method, while q is alive.
  auto dated = [&](const std::vector<models::ListAllUnresolvedDatedConflictsRow>& rows) {
    std::vector<ConflictListItem> items;
    items.reserve(rows.size());
    for (const auto& r : rows) items.push_back(ConflictItem(q, r, r.DisplayDate));
    return items;
  };
  std::vector<ConflictListItem> patient_items;
  patient_items.reserve(patients->size());
  // Patient rows carry no date of their own, so the item gets none.
  for (const auto& r : *patients) patient_items.push_back(ConflictItem(q, r, std::nullopt));

  auto quarantined = q.ListSyncQuarantine();
  if (!quarantined) {
    return Refused<ListAllConflictsResponse>(kLoadFailedSyncsFailed, quarantined.error());
  }
  auto held = sync::FailedHolds(q);
  if (!held) return Refused<ListAllConflictsResponse>(kLoadFailedSyncsFailed, held.error());
  // Holds still waiting are only counted, not listed, and their number is reported apart from the
  // total.
  auto waiting = sync::WaitingHoldCount(q);
  if (!waiting) return Refused<ListAllConflictsResponse>(kLoadFailedSyncsFailed, waiting.error());

  // Both lists come newest first; merged, the quarantine's row goes first on a tie.
  std::vector<ConflictListItem> failed;
  failed.reserve(quarantined->size() + held->size());
  std::size_t h = 0;
  // Moves the next hold into the merged list and advances h. It does no bounds check, so each
  // caller tests h against the list size first.
  auto take_held = [&] {
    const auto& hold = (*held)[h++];
    failed.push_back(FailedItem(kHeldItem, hold.EntityType, hold.EntityID,
                                std::string(kHeldReasonPrefix) + hold.Reason, hold.FirstTriedAt));
  };
  // Before each quarantined row, every hold with a strictly later time is taken. With quarantine
  // at 11:00 and 09:00 and holds at 12:00 and 10:00, the result is 12:00, 11:00, 10:00, 09:00.
  // Holds older than the last quarantined row are left for the loop that follows.
  for (const auto& row : *quarantined) {
    while (h < held->size() && (*held)[h].FirstTriedAt > row.CreatedAt) take_held();
    failed.push_back(
        FailedItem(kQuarantineItem, row.EntityType, row.EntityUuid, row.Reason, row.CreatedAt));
  }
  while (h < held->size()) take_held();

  ListAllConflictsResponse out;
  // The order of these calls is the order of the sections in the answer; the tests read the failed
  // rows at index 4.
  out.sections.push_back(Section("patients", "Patients", std::move(patient_items)));
  out.sections.push_back(Section("consultations", "Consultations", dated(*consultations)));
  out.sections.push_back(Section("appointments", "Appointments", dated(*appointments)));
  out.sections.push_back(Section("payments", "Payments", dated(*payments)));
  out.sections.push_back(Section("sync_quarantine", "Failed to sync", std::move(failed)));
  // The total covers all five sections, failed rows included, but not the waiting holds.
  for (const auto& s : out.sections) out.total_count += s.count;
  out.waiting_count = *waiting;
  return helpers::Success(std::move(out), "");
}

APIResponse<NoData> SyncConflictService::Resolve(std::string_view conflict_uuid,
                                                  std::string_view resolution,
                                                  std::string_view employee_uuid) {
  // The clock is dereferenced without a check, so the service must not be constructed with a null
  // one.
  if (auto st = sync::ResolveConflict(*pool_, *clock_, conflict_uuid, resolution, employee_uuid);
      !st) {
    return Refused<NoData>(kResolveFailed, st.error());
  }
  return helpers::Success(NoData(), std::string(kResolved));
}

}  // namespace norvessa::routes::syncconflicts
