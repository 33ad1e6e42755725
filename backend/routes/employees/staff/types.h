/*
 * Carries staff accounts between the interface and StaffService as JSON records.
 * UpsertStaffRequest and SetStaffActiveRequest come in; both calls, like the lookup by uuid,
 * answer with one StaffMember, and the list call wraps a vector of them. The NV_JSON_FIELDS entry
 * of a struct ties its members to camelCase keys, so a new member needs an entry there to travel.
 * A password arrives in the save request but has no member in StaffMember, so the record sent back
 * has no place for it.
 */
#pragma once

// Records of the staff accounts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/image.h"
#include "core/types/response.h"

namespace norvessa::routes::staff {

// An account as the interface sees it; optional keys are left out for NULL columns.
struct StaffMember {
  std::string uuid;
  std::int64_t employee_number = 0;
  std::string username;
  std::string full_name;
  std::optional<std::string> phone_number;
  std::optional<std::string> email;
  std::string role_name;
  // Starts false, so a record that is not filled yet reads as an inactive account, not an active
  // one.
  bool is_active = false;
  std::optional<std::string> last_login_at;
  // The two photo members are optional independently: the uuid can be present while the image is
  // absent, and an absent one drops its own key.
  std::optional<std::string> photo_uuid;
  std::optional<types::Image> photo;
  std::string created_at;
  std::string updated_at;
  NV_JSON_FIELDS(StaffMember, NV_FIELD("uuid", uuid), NV_FIELD("employeeNumber", employee_number),
                 NV_FIELD("username", username), NV_FIELD("fullName", full_name),
                 NV_FIELD_OMITEMPTY("phoneNumber", phone_number),
                 NV_FIELD_OMITEMPTY("email", email), NV_FIELD("roleName", role_name),
                 NV_FIELD("isActive", is_active), NV_FIELD_OMITEMPTY("lastLoginAt", last_login_at),
                 NV_FIELD_OMITEMPTY("photoUuid", photo_uuid), NV_FIELD_OMITEMPTY("photo", photo),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at))
};

struct ListStaffResponse {
  std::vector<StaffMember> staff;
  NV_JSON_FIELDS(ListStaffResponse, NV_FIELD("staff", staff))
};

// For password, email, phoneNumber and photoUuid an absent (or null) key differs from a
// given one, the empty text included.
struct UpsertStaffRequest {
  std::optional<std::string> uuid;
  std::string full_name;
  std::string username;
  std::optional<std::string> password;
  std::optional<std::string> email;
  std::optional<std::string> phone_number;
  std::string role_name;
  std::optional<std::string> photo_uuid;
  NV_JSON_FIELDS(UpsertStaffRequest, NV_FIELD("uuid", uuid), NV_FIELD("fullName", full_name),
                 NV_FIELD("username", username), NV_FIELD("password", password),
                 NV_FIELD("email", email), NV_FIELD("phoneNumber", phone_number),
                 NV_FIELD("roleName", role_name), NV_FIELD("photoUuid", photo_uuid))
};

struct SetStaffActiveRequest {
  std::string uuid;
  bool is_active = false;
  NV_JSON_FIELDS(SetStaffActiveRequest, NV_FIELD("uuid", uuid), NV_FIELD("isActive", is_active))
};

using types::APIResponse;

}  // namespace norvessa::routes::staff
