#pragma once

// Records of the conflict review: the open conflicts of one record with their field
// differences, the overview of everything sync did not settle silently, and the requests
// that decide a conflict.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/response.h"

namespace norvessa::routes::syncconflicts {

// This domain's envelope leaves `data` out when there is none.
template <class T>
using APIResponse = types::APIResponseOmitData<T>;

// The answer of a decision: `message` alone.
using NoData = std::optional<Json>;

struct ListSyncConflictsRequest {
  std::string entity_type;
  std::string entity_uuid;
  NV_JSON_FIELDS(ListSyncConflictsRequest, NV_FIELD("entityType", entity_type),
                 NV_FIELD("entityUuid", entity_uuid))
};

struct ResolveSyncConflictRequest {
  std::string uuid;
  std::string resolution;
  NV_JSON_FIELDS(ResolveSyncConflictRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("resolution", resolution))
};

// One compared field that differs: the station copy's display text and the cloud copy's.
struct FieldDiff {
  std::string field;
  std::string local;
  std::string cloud;
  NV_JSON_FIELDS(FieldDiff, NV_FIELD("field", field), NV_FIELD("local", local),
                 NV_FIELD("cloud", cloud))
};

struct SyncConflict {
  std::string uuid;
  std::string entity_type;
  std::string entity_uuid;
  std::string kept_source;
  std::optional<std::vector<FieldDiff>> diff;  // null: no difference list was computed
  std::string created_at;
  std::optional<std::string> resolved_at;
  std::optional<std::string> resolved_by;
  std::optional<std::string> resolution;
  NV_JSON_FIELDS(SyncConflict, NV_FIELD("uuid", uuid), NV_FIELD("entityType", entity_type),
                 NV_FIELD("entityUuid", entity_uuid), NV_FIELD("keptSource", kept_source),
                 NV_FIELD("diff", diff), NV_FIELD("createdAt", created_at),
                 NV_FIELD_OMITEMPTY("resolvedAt", resolved_at),
                 NV_FIELD_OMITEMPTY("resolvedBy", resolved_by),
                 NV_FIELD_OMITEMPTY("resolution", resolution))
};

struct ListSyncConflictsResponse {
  std::vector<SyncConflict> conflicts;
  NV_JSON_FIELDS(ListSyncConflictsResponse, NV_FIELD("conflicts", conflicts))
};

// What a row of the "Failed to sync" section is: a push the cloud refused for good, or a
// pulled record this station could not write.
inline constexpr std::string_view kQuarantineItem = "quarantine";
inline constexpr std::string_view kHeldItem = "held";

// One conflict, or one row that failed to sync (`kind` set, `reason` given).
struct ConflictListItem {
  std::string uuid;
  std::string entity_type;
  std::string entity_uuid;
  std::string display_name;
  std::optional<std::string> display_date;
  std::string kept_source;
  std::optional<std::string> reason;
  bool identical = false;
  std::string created_at;
  std::string kind;
  NV_JSON_FIELDS(ConflictListItem, NV_FIELD("uuid", uuid), NV_FIELD("entityType", entity_type),
                 NV_FIELD("entityUuid", entity_uuid), NV_FIELD("displayName", display_name),
                 NV_FIELD_OMITEMPTY("displayDate", display_date),
                 NV_FIELD("keptSource", kept_source), NV_FIELD_OMITEMPTY("reason", reason),
                 NV_FIELD("identical", identical), NV_FIELD("createdAt", created_at),
                 NV_FIELD_OMITEMPTY("kind", kind))
};

struct ConflictSection {
  std::string entity_type;
  std::string label;
  std::int64_t count = 0;
  std::vector<ConflictListItem> items;
  NV_JSON_FIELDS(ConflictSection, NV_FIELD("entityType", entity_type), NV_FIELD("label", label),
                 NV_FIELD("count", count), NV_FIELD("items", items))
};

// `totalCount` sums the five sections; `waitingCount` is the held pulls not yet counted as
// failed, shown as a number beside them.
struct ListAllConflictsResponse {
  std::vector<ConflictSection> sections;
  std::int64_t total_count = 0;
  std::int64_t waiting_count = 0;
  NV_JSON_FIELDS(ListAllConflictsResponse, NV_FIELD("sections", sections),
                 NV_FIELD("totalCount", total_count), NV_FIELD("waitingCount", waiting_count))
};

}  // namespace norvessa::routes::syncconflicts
