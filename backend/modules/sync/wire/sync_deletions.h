#pragma once

// The deletion records' wire record, and the kinds a record may name. A row removed outright
// travels as one of these; its id joins the entity type and the entity id with ":", so every
// station, and the service, names one removal of one row alike.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct SyncDeletionRow {
  std::string id;
  std::string entityType;
  std::string entityId;
  std::string deletedAt;
  std::string createdAt;
  bool operator==(const SyncDeletionRow&) const = default;

  NV_JSON_FIELDS(SyncDeletionRow, NV_FIELD("id", id), NV_FIELD("entityType", entityType),
                 NV_FIELD("entityId", entityId), NV_FIELD("deletedAt", deletedAt),
                 NV_FIELD("createdAt", createdAt))
};

// "<entity type>:<entity id>".
std::string DeletionRecordId(std::string_view entity_type, std::string_view entity_id);

// How the rows of a kind that deletes outright get their ids. A random id is never drawn
// again, so a record naming one removes that row whenever it arrives. An id made from the
// row's content (a practitioner and a drug, a role and a navigation key) comes back when
// the row is made again, so a record removes only a row at or before its `deletedAt`.
enum class RowIdentity { kRandom, kContent };

struct DeletableKind {
  std::string_view entity_type;
  RowIdentity identity;
};

inline constexpr std::array<DeletableKind, 7> kDeletableKinds{{
    {"uploads", RowIdentity::kRandom},
    {"role_nav_access", RowIdentity::kContent},
    {"payment_revisions", RowIdentity::kRandom},
    {"service_components", RowIdentity::kRandom},
    {"convention_services", RowIdentity::kRandom},
    {"practitioner_drug_usage", RowIdentity::kContent},
    {"practitioner_drug_favorites", RowIdentity::kContent},
}};

// Null for an entity type no deletion record may name.
constexpr const DeletableKind* DeletableKindOf(std::string_view entity_type) {
  for (const auto& k : kDeletableKinds) {
    if (k.entity_type == entity_type) return &k;
  }
  return nullptr;
}

// The record's own checks beyond its shape: a non-empty entity type and id, the id made of
// them, and `deletedAt` an instant. The reason it fails, or empty.
std::optional<std::string> CheckDeletionRecord(const Json& record);

}  // namespace norvessa::sync::wire
