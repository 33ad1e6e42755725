#pragma once

// The wire records of the clinic's staff and catalogue: employees, services, conventions and
// practitioners. Keys in the order written; an optional member is left out when the local
// column is NULL (an empty text stays and travels as ""), a record read without it or with
// null gives NULL; members marked always are written for every row and read as the zero
// value when absent. A JSON value member carries the column's text as the JSON it holds.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct EmployeeRow {
  std::string id;
  std::int64_t employee_number = 0;
  std::string role_name;  // the role by its name: role ids differ from station to station
  std::string username;
  std::string full_name;
  std::optional<std::string> phone_number;
  std::optional<std::string> email;
  std::string password_hash;
  bool is_active = false;
  std::optional<std::string> photo_id;
  std::optional<std::string> last_synced_at;
  std::optional<std::string> last_login_at;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
  bool operator==(const EmployeeRow&) const = default;

  NV_JSON_FIELDS(EmployeeRow, NV_FIELD("id", id), NV_FIELD("employeeNumber", employee_number),
                 NV_FIELD("roleName", role_name), NV_FIELD("username", username),
                 NV_FIELD("fullName", full_name), NV_FIELD_OMITEMPTY("phoneNumber", phone_number),
                 NV_FIELD_OMITEMPTY("email", email), NV_FIELD("passwordHash", password_hash),
                 NV_FIELD("isActive", is_active), NV_FIELD_OMITEMPTY("photoId", photo_id),
                 NV_FIELD_OMITEMPTY("lastSyncedAt", last_synced_at),
                 NV_FIELD_OMITEMPTY("lastLoginAt", last_login_at),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at),
                 NV_FIELD_OMITEMPTY("deletedAt", deleted_at))
};

struct ServiceRow {
  std::string id;
  std::string slug;
  std::string name;
  std::string category;
  std::optional<double> price;
  std::optional<Json> specialty_ids;  // JSON value
  bool is_active = false;
  std::optional<Json> metadata;  // JSON value
  bool is_manual = false;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
  bool operator==(const ServiceRow&) const = default;

  NV_JSON_FIELDS(ServiceRow, NV_FIELD("id", id), NV_FIELD("slug", slug), NV_FIELD("name", name),
                 NV_FIELD("category", category), NV_FIELD_OMITEMPTY("price", price),
                 NV_FIELD_OMITEMPTY("specialtyIds", specialty_ids),
                 NV_FIELD("isActive", is_active), NV_FIELD_OMITEMPTY("metadata", metadata),
                 NV_FIELD("isManual", is_manual), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at), NV_FIELD_OMITEMPTY("deletedAt", deleted_at))
};

struct ConventionRow {
  std::string id;
  std::string name;
  std::string payer_type;
  std::optional<std::string> payer_reference;
  std::string coverage_mode;
  std::optional<double> coverage_value;
  bool is_active = false;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
  bool operator==(const ConventionRow&) const = default;

  NV_JSON_FIELDS(ConventionRow, NV_FIELD("id", id), NV_FIELD("name", name),
                 NV_FIELD("payerType", payer_type),
                 NV_FIELD_OMITEMPTY("payerReference", payer_reference),
                 NV_FIELD("coverageMode", coverage_mode),
                 NV_FIELD_OMITEMPTY("coverageValue", coverage_value),
                 NV_FIELD("isActive", is_active), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at),
                 NV_FIELD_OMITEMPTY("deletedAt", deleted_at))
};

// The practitioner's Arabic texts, pictures and employee link stay on the station.
struct PractitionerRow {
  std::string id;
  std::string full_name;
  std::optional<std::string> specialty;
  std::optional<std::string> title;
  std::optional<std::string> ordre_number;
  std::optional<std::string> phone_number;
  std::optional<std::string> secondary_phone_number;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> bio;
  std::optional<std::int64_t> years_of_experience;
  bool is_active = false;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
  bool operator==(const PractitionerRow&) const = default;

  NV_JSON_FIELDS(PractitionerRow, NV_FIELD("id", id), NV_FIELD("fullName", full_name),
                 NV_FIELD_OMITEMPTY("specialty", specialty), NV_FIELD_OMITEMPTY("title", title),
                 NV_FIELD_OMITEMPTY("ordreNumber", ordre_number),
                 NV_FIELD_OMITEMPTY("phoneNumber", phone_number),
                 NV_FIELD_OMITEMPTY("secondaryPhoneNumber", secondary_phone_number),
                 NV_FIELD_OMITEMPTY("email", email), NV_FIELD_OMITEMPTY("address", address),
                 NV_FIELD_OMITEMPTY("bio", bio),
                 NV_FIELD_OMITEMPTY("yearsOfExperience", years_of_experience),
                 NV_FIELD("isActive", is_active), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at), NV_FIELD_OMITEMPTY("deletedAt", deleted_at))
};

// A JSON-bearing column as its JSON value member: absent when the text is NULL, empty or not
// JSON (a value that would not read back is not sent in its place).
std::optional<Json> JsonValueOfText(const std::optional<std::string>& text);
// The member back as the column's text: the value written compactly, NULL when absent.
std::optional<std::string> TextOfJsonValue(const std::optional<Json>& value);

// The decoders the service and the stations check records with: the reason a record does not
// read as its kind's wire record, or nothing when it does.
std::optional<std::string> EmployeeRowProblem(const Json& record);
std::optional<std::string> ServiceRowProblem(const Json& record);
std::optional<std::string> ConventionRowProblem(const Json& record);
std::optional<std::string> PractitionerRowProblem(const Json& record);

}  // namespace norvessa::sync::wire
