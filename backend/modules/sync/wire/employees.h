#pragma once

// The employees kind's wire record: a staff account, its role by name and its stored
// password hash (which no log line carries).

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct EmployeeRow {
  std::string id;
  std::int64_t employeeNumber = 0;
  std::string roleName;  // the role by its name: role ids differ from station to station
  std::string username;
  std::string fullName;
  std::optional<std::string> phoneNumber;
  std::optional<std::string> email;
  std::string passwordHash;
  bool isActive = false;
  std::optional<std::string> photoId;
  std::optional<std::string> lastSyncedAt;
  std::optional<std::string> lastLoginAt;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  bool operator==(const EmployeeRow&) const = default;

  NV_JSON_FIELDS(EmployeeRow, NV_FIELD("id", id), NV_FIELD("employeeNumber", employeeNumber),
                 NV_FIELD("roleName", roleName), NV_FIELD("username", username),
                 NV_FIELD("fullName", fullName), NV_FIELD_OMITEMPTY("phoneNumber", phoneNumber),
                 NV_FIELD_OMITEMPTY("email", email), NV_FIELD("passwordHash", passwordHash),
                 NV_FIELD("isActive", isActive), NV_FIELD_OMITEMPTY("photoId", photoId),
                 NV_FIELD_OMITEMPTY("lastSyncedAt", lastSyncedAt),
                 NV_FIELD_OMITEMPTY("lastLoginAt", lastLoginAt), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
