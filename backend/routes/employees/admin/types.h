#pragma once

// Records of the first administrator's set-up.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::routes::admin {

struct CreateFirstAdminRequest {
  std::string full_name;
  std::string username;
  std::optional<std::string> email;
  std::string password;
  std::optional<std::string> phone_number;
  NV_JSON_FIELDS(CreateFirstAdminRequest, NV_FIELD("fullName", full_name),
                 NV_FIELD("username", username), NV_FIELD("email", email),
                 NV_FIELD("password", password), NV_FIELD("phoneNumber", phone_number))
};

struct Role {
  std::int64_t id = 0;
  std::string name;
  std::string created_at;
  NV_JSON_FIELDS(Role, NV_FIELD("id", id), NV_FIELD("name", name),
                 NV_FIELD("created_at", created_at))
};

// The instants are RFC 3339 texts (see FormatRFC3339); `email` is always written.
struct AdminDetails {
  std::int64_t id = 0;
  std::string uuid;
  std::string username;
  std::int64_t employee_number = 0;
  std::string full_name;
  std::optional<std::string> phone_number;
  std::optional<std::string> email;
  Role role;
  bool is_active = false;
  std::string role_name;
  std::optional<std::string> last_synced_at;
  std::optional<std::string> last_login_at;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
  NV_JSON_FIELDS(AdminDetails, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("username", username), NV_FIELD("employeeNumber", employee_number),
                 NV_FIELD("fullName", full_name), NV_FIELD_OMITEMPTY("phoneNumber", phone_number),
                 NV_FIELD("email", email), NV_FIELD("role", role), NV_FIELD("isActive", is_active),
                 NV_FIELD("roleName", role_name),
                 NV_FIELD_OMITEMPTY("lastSyncedAt", last_synced_at),
                 NV_FIELD_OMITEMPTY("lastLoginAt", last_login_at),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at),
                 NV_FIELD_OMITEMPTY("deletedAt", deleted_at))
};

// The answer of CheckAdminSetup: `data` only when an administrator exists.
struct AdminSetupResponseWrapper {
  bool success = false;
  std::string message;
  std::optional<AdminDetails> data;
  NV_JSON_FIELDS(AdminSetupResponseWrapper, NV_FIELD("success", success),
                 NV_FIELD("message", message), NV_FIELD_OMITEMPTY("data", data))
};

struct CreateFirstAdminResponse {
  std::optional<AdminDetails> admin;  // null on failure
  std::string access_token;
  std::string token_type;
  std::int64_t expires_in = 0;
  NV_JSON_FIELDS(CreateFirstAdminResponse, NV_FIELD("admin", admin),
                 NV_FIELD("accessToken", access_token), NV_FIELD("tokenType", token_type),
                 NV_FIELD("expiresIn", expires_in))
};

// The answer of CreateFirstAdmin: `data` is always written.
struct CreateAdminResponse {
  bool success = false;
  std::string message;
  CreateFirstAdminResponse data;
  NV_JSON_FIELDS(CreateAdminResponse, NV_FIELD("success", success), NV_FIELD("message", message),
                 NV_FIELD("data", data))
};

// Between service and controller; `error` stays in the service's side.
template <class T>
struct ServiceResponse {
  bool success = false;
  std::string message;
  std::optional<T> data;
  std::string error;
};

}  // namespace norvessa::routes::admin
