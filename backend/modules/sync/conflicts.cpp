/*
 * Records sync conflicts and decides whether a pair of copies calls for a new one. ConflictIsNew
 * first drops pairs that SameCopy finds equal, then looks for an open conflict with the same type,
 * record, kept source and discarded text. That text is the dump() that logConflictWithSnapshot
 * stores, so both places must serialize the discarded copy alike or repeats are no longer
 * recognized.
 */
#include "modules/sync/conflicts.h"

#include "core/database/models/sync_conflicts.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/wire/batch.h"

namespace norvessa::sync {

// Joins the words of a column name with their first letters raised, and the word "id" as a whole
// becomes "ID": "patient_id" gives "PatientID". Empty words from doubled or outer underscores add
// nothing.
std::string FieldNameOf(std::string_view column) {
  std::string out;
  std::size_t start = 0;
  while (start <= column.size()) {
    std::size_t end = column.find('_', start);
    if (end == std::string_view::npos) end = column.size();
    std::string_view word = column.substr(start, end - start);
    if (word == "id") {
      out += "ID";
    } else if (!word.empty()) {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
      out.append(word.substr(1));
    }
    // After the last word this passes the size and ends the loop.
    start = end + 1;
  }
  return out;
}

Status logConflictWithSnapshot(models::Queries& q, std::string_view entity_type,
                               std::string_view entity_uuid, std::string_view kept_source,
                               const std::optional<Json>& kept, const Json& discarded) {
  models::CreateSyncConflictParams p;
  p.Uuid = helpers::GenerateUUID();
  p.EntityType = entity_type;
  p.EntityUuid = entity_uuid;
  p.DiscardedData = discarded.dump();
  // Without a snapshot KeptData stays unset.
  if (kept) p.KeptData = kept->dump();
  p.KeptSource = kept_source;
  NV_RETURN_IF_ERROR(models::CreateSyncConflict(q.db(), p));
  return Ok();
}

Status logConflict(models::Queries& q, std::string_view entity_type, std::string_view entity_uuid,
                   std::string_view kept_source, const Json& discarded) {
  return logConflictWithSnapshot(q, entity_type, entity_uuid, kept_source, std::nullopt, discarded);
}

namespace {

// The record with its time key in the stored form, so that two spellings of one instant
// compare equal.
Json Canonical(const wire::Kind& kind, const Json& record) {
  Json out = record;
  auto time = out.find(kind.time_key);
  if (time != out.end() && time->is_string()) {
    // A time that does not parse keeps its text and is compared as written.
    if (auto normal = helpers::NormalizeISOTimestamp(time->get_ref<const std::string&>())) {
      *time = *normal;
    }
  }
  return out;
}

}  // namespace

bool SameCopy(const wire::Kind& kind, const Json& local, const Json& cloud) {
  // Two nulls are not the same copy either.
  if (!local.is_object() || !cloud.is_object()) return false;
  // Key order is the writer's; nlohmann compares ordered objects by order too, so the
  // comparison goes key by key.
  const Json a = Canonical(kind, local), b = Canonical(kind, cloud);
  // With equal sizes, finding each key of one in the other is enough.
  if (a.size() != b.size()) return false;
  for (auto it = a.begin(); it != a.end(); ++it) {
    auto other = b.find(it.key());
    if (other == b.end() || *other != it.value()) return false;
  }
  return true;
}

Result<bool> ConflictIsNew(models::Queries& q, const wire::Kind& kind, std::string_view entity_uuid,
                           const std::optional<Json>& local, const Json& cloud,
                           std::string_view kept_source, const Json& discarded) {
  // Without a local copy only the search for an open conflict decides.
  if (local && SameCopy(kind, *local, cloud)) return false;
  NV_ASSIGN_OR_RETURN(bool open,
                      models::OpenSyncConflictExists(
                          q.db(), {std::string(kind.entity_type), std::string(entity_uuid),
                                   std::string(kept_source), discarded.dump()}));
  return !open;
}

}  // namespace norvessa::sync
