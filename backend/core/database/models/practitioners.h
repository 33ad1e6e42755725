#pragma once

// practitioners.sql: the practitioners table's row record, the statements of the
// practitioner resolution, the switch of a profile's active flag and those of the
// practitioner profiles.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/fields.h"

namespace norvessa::models {

struct Practitioner {
  std::int64_t ID = 0;
  std::string Uuid;
  std::string FullName;
  std::optional<std::string> FullNameArabic;
  std::optional<std::string> Specialty;
  std::optional<std::string> SpecialtyArabic;
  std::optional<std::string> Title;
  std::optional<std::string> OrdreNumber;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> SecondaryPhoneNumber;
  std::optional<std::string> Email;
  std::optional<std::string> Address;
  std::optional<std::string> Bio;
  std::optional<std::int64_t> YearsOfExperience;
  std::optional<std::string> ImageUuid;
  std::optional<std::string> SignatureUuid;
  std::optional<std::string> EmployeeUuid;
  std::int64_t IsActive = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;

  static constexpr std::array<std::string_view, 21> kColumns{"id",
                                                             "uuid",
                                                             "full_name",
                                                             "full_name_arabic",
                                                             "specialty",
                                                             "specialty_arabic",
                                                             "title",
                                                             "ordre_number",
                                                             "phone_number",
                                                             "secondary_phone_number",
                                                             "email",
                                                             "address",
                                                             "bio",
                                                             "years_of_experience",
                                                             "image_uuid",
                                                             "signature_uuid",
                                                             "employee_uuid",
                                                             "is_active",
                                                             "created_at",
                                                             "updated_at",
                                                             "deleted_at"};
  template <class = void>
  auto Fields() {
    return Tie(ID, Uuid, FullName, FullNameArabic, Specialty, SpecialtyArabic, Title, OrdreNumber,
               PhoneNumber, SecondaryPhoneNumber, Email, Address, Bio, YearsOfExperience, ImageUuid,
               SignatureUuid, EmployeeUuid, IsActive, CreatedAt, UpdatedAt, DeletedAt);
  }
};

#define NV_PRACTITIONER_COLUMNS                                                               \
  "id, uuid, full_name, full_name_arabic, specialty, specialty_arabic, title, ordre_number, " \
  "phone_number, secondary_phone_number, email, address, bio, years_of_experience, "          \
  "image_uuid, signature_uuid, employee_uuid, is_active, created_at, updated_at, deleted_at"

inline constexpr std::string_view kCountActivePractitioners =
    R"sql(-- name: CountActivePractitioners :one
SELECT COUNT(*) FROM practitioners WHERE is_active = 1 AND deleted_at IS NULL)sql";

inline constexpr std::string_view kGetActivePractitioner =
    "-- name: GetActivePractitioner :one\n"
    "SELECT " NV_PRACTITIONER_COLUMNS
    " FROM practitioners WHERE is_active = 1 AND deleted_at IS NULL ORDER BY id ASC LIMIT 1";

// A NULL employee uuid matches nothing (NULL = NULL is not true).
inline constexpr std::string_view kGetPractitionerByEmployeeUUID =
    "-- name: GetPractitionerByEmployeeUUID :one\n"
    "SELECT " NV_PRACTITIONER_COLUMNS
    " FROM practitioners WHERE employee_uuid = ? AND deleted_at IS NULL LIMIT 1";

struct SetPractitionerActiveParams {
  std::int64_t IsActive = 0;
  std::string Uuid;

  template <class = void>
  auto Fields() const {
    return Tie(IsActive, Uuid);
  }
};

inline constexpr std::string_view kSetPractitionerActive =
    "-- name: SetPractitionerActive :one\n"
    "UPDATE practitioners SET is_active = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
    "WHERE uuid = ? AND deleted_at IS NULL RETURNING " NV_PRACTITIONER_COLUMNS;

inline constexpr std::string_view kCountPractitioners =
    R"sql(-- name: CountPractitioners :one
SELECT COUNT(*) FROM practitioners WHERE deleted_at IS NULL)sql";

inline constexpr std::string_view kGetPractitionerByUUID =
    "-- name: GetPractitionerByUUID :one\n"
    "SELECT " NV_PRACTITIONER_COLUMNS
    " FROM practitioners WHERE uuid = ? AND deleted_at IS NULL LIMIT 1";

inline constexpr std::string_view kListPractitioners =
    "-- name: ListPractitioners :many\n"
    "SELECT " NV_PRACTITIONER_COLUMNS
    " FROM practitioners WHERE deleted_at IS NULL ORDER BY is_active DESC, full_name ASC";

struct UpsertPractitionerParams {
  std::string Uuid;
  std::string FullName;
  std::optional<std::string> FullNameArabic;
  std::optional<std::string> Specialty;
  std::optional<std::string> SpecialtyArabic;
  std::optional<std::string> Title;
  std::optional<std::string> OrdreNumber;
  std::optional<std::string> PhoneNumber;
  std::optional<std::string> SecondaryPhoneNumber;
  std::optional<std::string> Email;
  std::optional<std::string> Address;
  std::optional<std::string> Bio;
  std::optional<std::int64_t> YearsOfExperience;
  std::optional<std::string> ImageUuid;
  std::optional<std::string> SignatureUuid;
  std::optional<std::string> EmployeeUuid;
  std::int64_t IsActive = 1;

  template <class = void>
  auto Fields() const {
    return Tie(Uuid, FullName, FullNameArabic, Specialty, SpecialtyArabic, Title, OrdreNumber,
               PhoneNumber, SecondaryPhoneNumber, Email, Address, Bio, YearsOfExperience, ImageUuid,
               SignatureUuid, EmployeeUuid, IsActive);
  }
};

// On an existing uuid every given column is overwritten (link and flag included);
// created_at and deleted_at are kept.
inline constexpr std::string_view kUpsertPractitioner =
    "-- name: UpsertPractitioner :one\n"
    "INSERT INTO practitioners (uuid, full_name, full_name_arabic, specialty, specialty_arabic, "
    "title, ordre_number, phone_number, secondary_phone_number, email, address, bio, "
    "years_of_experience, image_uuid, signature_uuid, employee_uuid, is_active) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (uuid) DO UPDATE SET full_name = excluded.full_name, "
    "full_name_arabic = excluded.full_name_arabic, specialty = excluded.specialty, "
    "specialty_arabic = excluded.specialty_arabic, title = excluded.title, "
    "ordre_number = excluded.ordre_number, phone_number = excluded.phone_number, "
    "secondary_phone_number = excluded.secondary_phone_number, email = excluded.email, "
    "address = excluded.address, bio = excluded.bio, "
    "years_of_experience = excluded.years_of_experience, image_uuid = excluded.image_uuid, "
    "signature_uuid = excluded.signature_uuid, employee_uuid = excluded.employee_uuid, "
    "is_active = excluded.is_active, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
    "RETURNING " NV_PRACTITIONER_COLUMNS;

// The employee link and the upload references stay on the deleted row.
inline constexpr std::string_view kSoftDeletePractitioner =
    "-- name: SoftDeletePractitioner :one\n"
    "UPDATE practitioners SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
    "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), is_active = 0 "
    "WHERE uuid = ? AND deleted_at IS NULL RETURNING " NV_PRACTITIONER_COLUMNS;

#undef NV_PRACTITIONER_COLUMNS

}  // namespace norvessa::models
