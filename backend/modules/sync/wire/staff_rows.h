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
                 NV_FIELD_OMITEMPTY("lastLoginAt", lastLoginAt),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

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
                 NV_FIELD_OMITEMPTY("specialtyIds", specialtyIds),
                 NV_FIELD("isActive", isActive), NV_FIELD_OMITEMPTY("metadata", metadata),
                 NV_FIELD("isManual", isManual), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

struct ConventionRow {
  std::string id;
  std::string name;
  std::string payerType;
  std::optional<std::string> payerReference;
  std::string coverageMode;
  std::optional<double> coverageValue;
  bool isActive = false;
  std::optional<std::string> notes;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  bool operator==(const ConventionRow&) const = default;

  NV_JSON_FIELDS(ConventionRow, NV_FIELD("id", id), NV_FIELD("name", name),
                 NV_FIELD("payerType", payerType),
                 NV_FIELD_OMITEMPTY("payerReference", payerReference),
                 NV_FIELD("coverageMode", coverageMode),
                 NV_FIELD_OMITEMPTY("coverageValue", coverageValue),
                 NV_FIELD("isActive", isActive), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

// The practitioner's Arabic texts, pictures and employee link stay on the station.
struct PractitionerRow {
  std::string id;
  std::string fullName;
  std::optional<std::string> specialty;
  std::optional<std::string> title;
  std::optional<std::string> ordreNumber;
  std::optional<std::string> phoneNumber;
  std::optional<std::string> secondaryPhoneNumber;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> bio;
  std::optional<std::int64_t> yearsOfExperience;
  bool isActive = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  bool operator==(const PractitionerRow&) const = default;

  NV_JSON_FIELDS(PractitionerRow, NV_FIELD("id", id), NV_FIELD("fullName", fullName),
                 NV_FIELD_OMITEMPTY("specialty", specialty), NV_FIELD_OMITEMPTY("title", title),
                 NV_FIELD_OMITEMPTY("ordreNumber", ordreNumber),
                 NV_FIELD_OMITEMPTY("phoneNumber", phoneNumber),
                 NV_FIELD_OMITEMPTY("secondaryPhoneNumber", secondaryPhoneNumber),
                 NV_FIELD_OMITEMPTY("email", email), NV_FIELD_OMITEMPTY("address", address),
                 NV_FIELD_OMITEMPTY("bio", bio),
                 NV_FIELD_OMITEMPTY("yearsOfExperience", yearsOfExperience),
                 NV_FIELD("isActive", isActive), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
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
