#include "modules/sync/wire/sync_deletions.h"

#include <fmt/format.h>

#include "core/helpers/timestamps.h"

namespace norvessa::sync::wire {

std::string DeletionRecordId(std::string_view entity_type, std::string_view entity_id) {
  std::string id;
  id.reserve(entity_type.size() + 1 + entity_id.size());
  id.append(entity_type);
  id.push_back(':');
  id.append(entity_id);
  return id;
}

std::optional<std::string> CheckDeletionRecord(const Json& record) {
  auto decoded = jsonrec::FromJson<SyncDeletionRow>(record);
  if (!decoded) return decoded.error().message;
  if (decoded->entityType.empty()) return "entityType: missing or empty";
  if (decoded->entityId.empty()) return "entityId: missing or empty";
  // The service finds a record by its id when a row of the kind comes back: an id that is
  // not the entity's would let one removal be stored under two ids.
  if (decoded->id != DeletionRecordId(decoded->entityType, decoded->entityId)) {
    return "id: must be entityType and entityId joined by \":\"";
  }
  if (auto at = helpers::NormalizeISOTimestamp(decoded->deletedAt); !at) {
    return fmt::format("deletedAt: {}", at.error().message);
  }
  return std::nullopt;
}

}  // namespace norvessa::sync::wire
