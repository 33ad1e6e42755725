/*
 * Decides how far a push has got, and keeps the cursors and the quarantine in step with that.
 * SettlePush is the centre: it lets confirmPush work out the new cursor and the failures to keep,
 * without touching the database, then stores quarantine changes before the cursor. The fixed table
 * of targets ties an entity type to its table and time column, and both the feed statement and the
 * retry are built from it. Retrying stamps a row with the current time, which brings it back into
 * the feed, and only then removes its quarantine entry.
 */
#include "modules/sync/push_confirm.h"

#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/helpers/timestamps.h"
#include "modules/sync/convert.h"

namespace norvessa::sync {
namespace {

// In place order; the six kinds whose tables have no updated_at read created_at.
constexpr std::array<FeedTarget, 37> kTargets{{
    {"uploads", "updated_at", ""},
    {"employees", "updated_at", ""},
    {"services", "updated_at", ""},
    {"conventions", "updated_at", ""},
    {"practitioners", "updated_at", ""},
    {"patients", "updated_at", ""},
    {"appointments", "updated_at", ""},
    {"consultations", "updated_at", ""},
    {"patient_allergies", "updated_at", ""},
    {"patient_conditions", "updated_at", ""},
    {"patient_emergency_contacts", "updated_at", ""},
    {"patient_medical_history", "updated_at", ""},
    {"patient_vaccinations", "updated_at", ""},
    {"waitlist", "updated_at", ""},
    {"staff_schedules", "updated_at", ""},
    {"document_templates", "updated_at", ""},
    {"convention_services", "created_at", ""},
    {"service_components", "created_at", ""},
    {"role_nav_access", "created_at", "uuid IS NOT NULL"},
    {"visit_services", "updated_at", ""},
    {"prescriptions", "updated_at", ""},
    {"lab_requests", "updated_at", ""},
    {"documents", "updated_at", ""},
    {"patient_convention_enrollments", "updated_at", ""},
    {"consultation_attachments", "updated_at", ""},
    {"patient_medications", "updated_at", ""},
    {"lab_request_items", "updated_at", ""},
    {"payments", "updated_at", ""},
    {"payment_revisions", "created_at", ""},
    {"drugs", "updated_at", "is_manual = 1"},
    {"prescription_items", "updated_at", ""},
    {"practitioner_drug_favorites", "created_at", ""},
    {"practitioner_drug_usage", "updated_at", ""},
    {"payment_transactions", "updated_at", ""},
    {"payment_line_items", "updated_at", ""},
    {"notifications", "updated_at", ""},
    {"sync_deletions", "created_at", ""},
}};

}  // namespace

const std::array<FeedTarget, 37>& FeedTargets() { return kTargets; }

// Matches the exact table name. The pointer leads into the constant table, so it stays valid for
// the whole run; an unknown type gives null, which callers must check.
const FeedTarget* FeedTargetOf(std::string_view entity_type) {
  for (const auto& t : kTargets) {
    if (t.table == entity_type) return &t;
  }
  return nullptr;
}

// For drugs with columns "id" the text is "SELECT id FROM drugs WHERE is_manual = 1 AND
// (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3". The columns are pasted in
// unescaped, so they must come from code and not from data.
std::string FeedStatement(const FeedTarget& t, std::string_view columns) {
  // A row value lets the (time, id) index seek straight to the cursor.
  return fmt::format("SELECT {} FROM {} WHERE {}({}, id) > (?1, ?2) ORDER BY {}, id LIMIT ?3",
                     columns, t.table,
                     t.condition.empty() ? std::string() : fmt::format("{} AND ", t.condition),
                     t.time_column, t.time_column);
}

namespace {

// Turns "no such row" into an empty optional, so that a kind never synced is not taken for a
// failure; every other error is passed on.
Result<std::optional<models::SyncState>> ReadState(models::Queries& q,
                                                   std::string_view entity_type) {
  auto state = q.GetSyncState(entity_type);
  if (!state) {
    if (IsNoRows(state.error())) return std::optional<models::SyncState>();
    return Fail(state.error());
  }
  return std::optional<models::SyncState>(std::move(*state));
}

}  // namespace

Result<PushCursor> PushCursorValue(models::Queries& q, std::string_view entity_type) {
  NV_ASSIGN_OR_RETURN(auto state, ReadState(q, entity_type));
  // A state row may exist with no push time, for instance when just a pull cursor was stored, so
  // both cases start from the beginning.
  if (!state || !state->LastPushedAt) return PushCursor{std::string(kZeroCursor), 0};
  // A stored time without a row id counts as row 0, so rows at exactly that time with a positive
  // id are read again rather than skipped.
  return PushCursor{*state->LastPushedAt, state->LastPushedRow.value_or(0)};
}

Result<std::string> PullCursorValue(models::Queries& q, std::string_view entity_type) {
  NV_ASSIGN_OR_RETURN(auto state, ReadState(q, entity_type));
  if (!state || !state->LastPulledAt) return std::string(kZeroCursor);
  return *state->LastPulledAt;
}

Confirmation confirmPush(const std::vector<SentRow>& sent, const PushCursor& old,
                         const std::vector<std::string>& accepted,
                         const std::vector<std::string>& rejected,
                         const std::vector<wire::SyncRowFailure>& failures, std::string_view now) {
  // The set and the map hold views into the caller's vectors, which outlive this call; the result
  // gets its own copies.
  std::set<std::string_view> settled(accepted.begin(), accepted.end());
  settled.insert(rejected.begin(), rejected.end());
  std::map<std::string_view, std::string_view> reasons;
  for (const auto& f : failures) {
    settled.insert(f.id);
    // Assignment, not insert, so a later reason replaces an earlier one. SettlePush puts the
    // station's own conversion failures first, hence the answer's reason wins for the same id.
    reasons[f.id] = f.reason;
  }
  Confirmation out{old, {}};
  for (const auto& row : sent) {
    // Must stop, not skip: the cursor is a single point, and passing an unsettled row would drop
    // it from later feeds. With rows 1, 2, 3 sent and 1 and 3 accepted, the cursor ends at row 1,
    // and rows 2 and 3 are sent again. Times are compared as text, which gives time order only
    // while both sides share the fixed-width form of kZeroCursor; a time equal to now still
    // passes.
    if (!settled.contains(row.id) || row.time > now) break;
    // Reached only for rows the cursor is about to pass. A failure behind the stopping point is
    // left out, because that row will be sent again anyway.
    if (auto r = reasons.find(row.id); r != reasons.end()) {
      out.quarantine.push_back({row.id, std::string(r->second)});
    }
    out.cursor = PushCursor{row.time, row.row};
  }
  return out;
}

Status recordQuarantine(models::Queries& q, std::string_view entity_type,
                        const std::vector<wire::SyncRowFailure>& failures) {
  // Stops at the first failed write; entries written before it are not undone here.
  for (const auto& f : failures) {
    NV_RETURN_IF_ERROR(q.UpsertSyncQuarantine({std::string(entity_type), f.id, f.reason}));
  }
  return Ok();
}

Status clearQuarantine(models::Queries& q, std::string_view entity_type,
                       const std::vector<std::string>& ids) {
  NV_ASSIGN_OR_RETURN(std::int64_t count, q.CountSyncQuarantineForEntity(entity_type));
  if (count == 0) return Ok();
  for (const auto& id : ids) {
    NV_RETURN_IF_ERROR(q.DeleteSyncQuarantine({std::string(entity_type), id}));
  }
  return Ok();
}

Status setPushCursor(models::Queries& q, std::string_view entity_type, const PushCursor& cursor) {
  // The last field is the pull cursor, passed as absent because a push has nothing to say about
  // it; setPullCursor does the reverse with the push time and row.
  NV_RETURN_IF_ERROR(
      q.UpsertSyncState({std::string(entity_type), cursor.time, cursor.row, std::nullopt}));
  return Ok();
}

Status setPullCursor(models::Queries& q, std::string_view entity_type, std::string_view cursor) {
  NV_RETURN_IF_ERROR(q.UpsertSyncState(
      {std::string(entity_type), std::nullopt, std::nullopt, std::string(cursor)}));
  return Ok();
}

Status SettlePush(KindCall& call, std::string_view entity_type, const PreparedPush& prepared,
                  const wire::PushKindResponse& answer,
                  const std::vector<std::string>& rejected_ids) {
  const std::string now = helpers::FormatISOTimestamp(call.clock.Now());
  std::vector<wire::SyncRowFailure> failures = prepared.unconverted;
  failures.insert(failures.end(), answer.failed.begin(), answer.failed.end());
  Confirmation c =
      confirmPush(prepared.sent, prepared.cursor, answer.accepted, rejected_ids, failures, now);
  // Quarantine goes before the cursor: were the cursor stored first and this write then failed,
  // the failed row would be behind the cursor with no entry to show for it.
  NV_RETURN_IF_ERROR(recordQuarantine(call.q, entity_type, c.quarantine));
  // Clearing uses the full lists, not just the rows the walk reached, so an accepted id loses its
  // old entry even when the cursor stopped before it. It also runs after recording, so an id both
  // failed and accepted ends without an entry.
  std::vector<std::string> cleared = answer.accepted;
  cleared.insert(cleared.end(), rejected_ids.begin(), rejected_ids.end());
  NV_RETURN_IF_ERROR(clearQuarantine(call.q, entity_type, cleared));
  // With nothing confirmed, as when the first row is unsettled or the page is empty, the state row
  // is left unwritten.
  if (c.cursor == prepared.cursor) return Ok();
  return setPushCursor(call.q, entity_type, c.cursor);
}

namespace {

// The statement that stamps a quarantined row anew and its parameters after the time; the
// names come only from the fixed targets, never from the caller.
Result<std::pair<std::string, std::vector<std::string>>> RetryStatement(
    models::Queries& q, const FeedTarget& t, std::string_view row_id) {
  // The stamped column is the one the feed reads, since another would not bring the row back. For
  // convention_services and the other kinds fed by created_at, this replaces the creation time.
  const std::string head = fmt::format("UPDATE {} SET {} = ?1 WHERE ", t.table, t.time_column);
  if (t.table == "sync_deletions") {
    // Splits at the first colon: "patients:ab" gives entity type "patients" and uuid "ab".
    auto colon = row_id.find(':');
    // An empty statement means there is no row to stamp. RetryQuarantined then runs nothing and
    // answers as if no row had been changed.
    if (colon == std::string_view::npos) return std::pair{std::string(), std::vector<std::string>{}};
    return std::pair{head + "entity_type = ?2 AND entity_uuid = ?3",
                     std::vector<std::string>{std::string(row_id.substr(0, colon)),
                                              std::string(row_id.substr(colon + 1))}};
  }
  if (t.table == "practitioner_drug_favorites" || t.table == "practitioner_drug_usage") {
    // The quarantined id is a link id, while the update addresses the row by practitioner and
    // drug, so the pair has to be found first.
    NV_ASSIGN_OR_RETURN(auto pair,
                        FindPractitionerDrugLink(q,
                                                 t.table == "practitioner_drug_favorites"
                                                     ? DrugLinkTable::kFavorites
                                                     : DrugLinkTable::kUsage,
                                                 row_id));
    if (!pair) return std::pair{std::string(), std::vector<std::string>{}};
    return std::pair{head + "practitioner_uuid = ?2 AND drug_uuid = ?3",
                     std::vector<std::string>{pair->PractitionerUuid, pair->DrugUuid}};
  }
  return std::pair{head + "uuid = ?2", std::vector<std::string>{std::string(row_id)}};
}

}  // namespace

Status RetryQuarantined(models::Queries& q, const Clock& clock, std::string_view entity_type,
                        std::string_view row_id) {
  const FeedTarget* t = FeedTargetOf(entity_type);
  if (t == nullptr) return Failf("retry is not supported for {}", entity_type);
  const std::string now = helpers::FormatISOTimestamp(clock.Now());
  NV_ASSIGN_OR_RETURN(auto stmt, RetryStatement(q, *t, row_id));
  std::int64_t changed = 0;
  // This check also guards the indexing below: an empty statement comes with an empty parameter
  // list.
  if (!stmt.first.empty()) {
    const auto& a = stmt.second;
    Result<models::ExecResult> r =
        a.size() == 1 ? models::Exec(q.db(), stmt.first, now, a[0])
                      : models::Exec(q.db(), stmt.first, now, a[0], a[1]);
    if (!r) return Fail(r.error());
    changed = r->rows_affected;
  }
  // Returning before the delete keeps the quarantine entry when no row was stamped, so the failure
  // stays on record until it is dismissed.
  if (changed == 0) return Fail(MakeError("the row no longer exists locally"));
  return q.DeleteSyncQuarantine({std::string(entity_type), std::string(row_id)});
}

// Removes the entry alone. The row and its time stay as they are, so dismissing does not by itself
// put it back into the feed.
Status DismissQuarantined(models::Queries& q, std::string_view entity_type,
                          std::string_view row_id) {
  return q.DeleteSyncQuarantine({std::string(entity_type), std::string(row_id)});
}

}  // namespace norvessa::sync
