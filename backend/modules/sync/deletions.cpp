#include "modules/sync/deletions.h"

#include <string>

namespace norvessa::sync {

Status RecordDeletion(models::Queries& queries, std::string_view entity_type,
                      std::string_view entity_uuid, const Clock& clock) {
  return queries.CreateSyncDeletion({std::string(entity_type), std::string(entity_uuid),
                                     helpers::FormatISOTimestamp(clock.Now())});
}

}  // namespace norvessa::sync
