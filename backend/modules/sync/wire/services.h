#pragma once

// The services kind's wire record: a billable service of the clinic's catalogue; its
// specialties and metadata travel as the JSON their columns hold (json_value.h).

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct ServiceRow {
  std::string id;
  std::string slug;
  std::string name;
  std::string category;
  std::optional<double> price;
  std::optional<Json> specialtyIds;  // JSON value
  bool isActive = false;
  std::optional<Json> metadata;  // JSON value
  bool isManual = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  bool operator==(const ServiceRow&) const = default;

  NV_JSON_FIELDS(ServiceRow, NV_FIELD("id", id), NV_FIELD("slug", slug), NV_FIELD("name", name),
                 NV_FIELD("category", category), NV_FIELD_OMITEMPTY("price", price),
                 NV_FIELD_OMITEMPTY("specialtyIds", specialtyIds), NV_FIELD("isActive", isActive),
                 NV_FIELD_OMITEMPTY("metadata", metadata), NV_FIELD("isManual", isManual),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
