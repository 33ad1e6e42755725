/*
 * Applies deletion records to an account's stored rows through the caller's AccountTx.
 * SettleDeletions takes one kind's batch before it is stored: a batch of records goes to
 * SettleRecords, which deletes the rows they name, and a batch of deletable rows goes to
 * SettleRows, which looks for records already stored. So the same decision is reached whichever of
 * the two arrives first. DropBlobOfRemovedUpload covers blobs, which are stored apart from their
 * rows.
 */
#include "cloud/deletions.h"

#include <map>
#include <string>

#include "core/base/json_record.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/wire/sync_deletions.h"

namespace norvessa::cloud {
namespace {

namespace wire = sync::wire;

constexpr std::string_view kDeletionsKey = "syncDeletions";
constexpr std::string_view kUploadsKey = "uploads";

// What a deletion record names: its kind (null when none that deletes outright), the row's
// id and the removal's time (canonical).
struct Named {
  const wire::Kind* kind = nullptr;
  wire::RowIdentity identity = wire::RowIdentity::kRandom;
  std::string entity_id;
  std::string deleted_at;
};

const wire::Kind* KindOfEntityType(std::string_view entity_type) {
  for (const auto& k : wire::kKinds) {
    if (k.entity_type == entity_type) return &k;
  }
  return nullptr;
}

// Records were checked as deletion records before the batch: a document that reads
// otherwise names nothing.
Named NamedBy(const StoredRow& record) {
  Named out;
  // With exceptions off, unreadable JSON gives a discarded value, and each failed step below
  // returns with kind still null, which the callers take as "removes nothing".
  Json doc = Json::parse(record.document, nullptr, /*allow_exceptions=*/false);
  auto decoded = jsonrec::FromJson<wire::SyncDeletionRow>(doc);
  if (!decoded) return out;
  const wire::DeletableKind* deletable = wire::DeletableKindOf(decoded->entityType);
  auto at = helpers::NormalizeISOTimestamp(decoded->deletedAt);
  if (deletable == nullptr || !at) return out;
  out.kind = KindOfEntityType(deletable->entity_type);
  out.identity = deletable->identity;
  out.entity_id = decoded->entityId;
  out.deleted_at = std::move(*at);
  return out;
}

// A row made after the removal that names it is a new row under the same id.
bool MadeAfter(const Named& removal, const StoredRow& row) {
  // The times are compared as text, which follows time order only in one canonical form; NamedBy
  // normalizes its side. On equal times the removal wins.
  return removal.identity == wire::RowIdentity::kContent && row.time > removal.deleted_at;
}

Status SettleRecords(AccountTx& tx, std::vector<StoredRow>& records) {
  std::vector<StoredRow> kept;
  kept.reserve(records.size());
  for (StoredRow& record : records) {
    const Named named = NamedBy(record);
    if (named.kind != nullptr) {
      NV_ASSIGN_OR_RETURN(auto row, tx.FindRow(named.kind->push_key, named.entity_id));
      // The record is older than the row made anew: it is left out and the row stays.
      if (row && MadeAfter(named, *row)) continue;
      if (row) NV_RETURN_IF_ERROR(tx.DeleteRow(named.kind->push_key, named.entity_id));
      // Runs even when no row was found, so a blob without a row goes too.
      if (named.kind->push_key == kUploadsKey) NV_RETURN_IF_ERROR(tx.DeleteBlob(named.entity_id));
    }
    kept.push_back(std::move(record));
  }
  records = std::move(kept);
  return Ok();
}

Status SettleRows(AccountTx& tx, const wire::Kind& kind, std::vector<StoredRow>& rows) {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  // ids runs parallel to rows: ids[i] is the record that would remove rows[i].
  for (const StoredRow& row : rows) ids.push_back(wire::DeletionRecordId(kind.entity_type, row.id));
  NV_ASSIGN_OR_RETURN(auto found, tx.FindRows(kDeletionsKey, ids));
  if (found.empty()) return Ok();
  std::map<std::string, Named, std::less<>> removals;
  for (const StoredRow& record : found) removals.emplace(record.id, NamedBy(record));

  std::vector<StoredRow> kept;
  kept.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto removal = removals.find(ids[i]);
    // Kinds are compared by address, so the caller's kind has to be an element of wire::kKinds and
    // not a copy. A row that fits neither branch is dropped: its removal stands.
    if (removal == removals.end() || removal->second.kind != &kind) {
      kept.push_back(std::move(rows[i]));
    } else if (MadeAfter(removal->second, rows[i])) {
      NV_RETURN_IF_ERROR(tx.DeleteRow(kDeletionsKey, ids[i]));
      kept.push_back(std::move(rows[i]));
    }
  }
  rows = std::move(kept);
  return Ok();
}

}  // namespace

Status SettleDeletions(AccountTx& tx, const wire::Kind& kind, std::vector<StoredRow>& to_store) {
  if (to_store.empty()) return Ok();
  if (kind.push_key == kDeletionsKey) return SettleRecords(tx, to_store);
  if (wire::DeletableKindOf(kind.entity_type) == nullptr) return Ok();
  return SettleRows(tx, kind, to_store);
}

Status DropBlobOfRemovedUpload(AccountTx& tx, std::string_view upload_uuid) {
  NV_ASSIGN_OR_RETURN(auto record,
                      tx.FindRow(kDeletionsKey, wire::DeletionRecordId("uploads", upload_uuid)));
  if (!record) return Ok();
  return tx.DeleteBlob(upload_uuid);
}

}  // namespace norvessa::cloud
