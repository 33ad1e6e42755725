/*
 * Passes a record's created, updated and deleted times through the timestamp helpers in that
 * order; the first one that fails ends the call with its error.
 */
#include "modules/sync/kinds/stamps.h"

#include "core/helpers/timestamps.h"

namespace norvessa::sync {

Result<Stamps> NormalizeStamps(const std::string& created_at, const std::string& updated_at,
                               const std::optional<std::string>& deleted_at) {
  Stamps out;
  NV_ASSIGN_OR_RETURN(out.created_at, helpers::NormalizeISOTimestamp(created_at));
  NV_ASSIGN_OR_RETURN(out.updated_at, helpers::NormalizeISOTimestamp(updated_at));
  NV_ASSIGN_OR_RETURN(out.deleted_at, helpers::NormalizeISOTimestampPtr(deleted_at));
  return out;
}

}  // namespace norvessa::sync
