#pragma once

// Requests and answers of the login and account routes.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"
#include "core/types/image.h"
#include "core/types/response.h"

namespace norvessa::routes::auth {

struct LoginRequest {
  std::string username;
  std::string password;
  NV_JSON_FIELDS(LoginRequest, NV_FIELD("username", username), NV_FIELD("password", password))
};

// What the login service hands its controller; the controller passes `success`, `message`
// and `data` on, never `error`.
struct ServiceResponse {
  bool success = false;
  std::string message;
  Json data;
  std::string error;
  NV_JSON_FIELDS(ServiceResponse, NV_FIELD("success", success), NV_FIELD("message", message),
                 NV_FIELD("data", data), NV_FIELD("error", error))
};

struct Role {
  std::int64_t id = 0;
  std::string name;
  std::string created_at;
  NV_JSON_FIELDS(Role, NV_FIELD("id", id), NV_FIELD("name", name),
                 NV_FIELD("created_at", created_at))
};

// The employee an employee token carries, under the token's claim names.
struct EmployeeSession {
  std::int64_t user_id = 0;
  std::string uuid;
  std::string username;
  std::string role;
  NV_JSON_FIELDS(EmployeeSession, NV_FIELD("userId", user_id), NV_FIELD("uuid", uuid),
                 NV_FIELD("username", username), NV_FIELD("role", role))
};

// An employee as the interface sees it; the optional keys are left out for NULL columns.
struct EmployeeDetail {
  std::int64_t id = 0;
  std::string uuid;
  std::int64_t employee_number = 0;
  Role role;
  std::string username;
  std::string full_name;
  std::optional<std::string> phone_number;
  std::optional<std::string> email;
  std::optional<std::string> photo_uuid;
  std::optional<types::Image> photo;
  bool is_active = false;
  std::optional<std::string> last_synced_at;
  std::optional<std::string> last_login_at;
  std::string created_at;
  std::string updated_at;
  // Only in the answer of a password change: the caller's new employee token, since the
  // change ended the tokens issued before it.
  std::optional<std::string> token;
  NV_JSON_FIELDS(EmployeeDetail, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("employeeNumber", employee_number), NV_FIELD("role", role),
                 NV_FIELD("username", username), NV_FIELD("fullName", full_name),
                 NV_FIELD_OMITEMPTY("phoneNumber", phone_number),
                 NV_FIELD_OMITEMPTY("email", email), NV_FIELD_OMITEMPTY("photoUuid", photo_uuid),
                 NV_FIELD_OMITEMPTY("photo", photo), NV_FIELD("isActive", is_active),
                 NV_FIELD_OMITEMPTY("lastSyncedAt", last_synced_at),
                 NV_FIELD_OMITEMPTY("lastLoginAt", last_login_at),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at),
                 NV_FIELD_OMITEMPTY("token", token))
};

struct LoginResponse {
  std::string token;
  EmployeeDetail employee;
  NV_JSON_FIELDS(LoginResponse, NV_FIELD("token", token), NV_FIELD("employee", employee))
};

struct UpdateDetailsRequest {
  std::string uuid;
  std::optional<std::string> username;
  std::optional<std::string> full_name;
  std::optional<std::string> phone_number;
  NV_JSON_FIELDS(UpdateDetailsRequest, NV_FIELD("uuid", uuid), NV_FIELD("username", username),
                 NV_FIELD("fullName", full_name), NV_FIELD("phoneNumber", phone_number))
};

struct ChangePasswordRequest {
  std::string uuid;
  std::string current_password;
  std::string new_password;
  NV_JSON_FIELDS(ChangePasswordRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("currentPassword", current_password),
                 NV_FIELD("newPassword", new_password))
};

// The group's envelope: the payload is a record, so `data` is always written.
template <class T>
using APIResponse = types::APIResponseOmitData<T>;

}  // namespace norvessa::routes::auth
