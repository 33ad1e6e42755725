#pragma once

// Records of the practitioner profiles.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/image.h"
#include "core/types/response.h"

namespace norvessa::routes::practitioners {

// A profile as every operation answers it. Optional keys are left out for NULL columns;
// a stored empty text stays an empty text.
struct Practitioner {
  std::int64_t id = 0;
  std::string uuid;
  std::string full_name;
  std::optional<std::string> full_name_arabic;
  std::optional<std::string> employee_uuid;
  std::optional<std::string> specialty;
  std::optional<std::string> specialty_arabic;
  std::optional<std::string> title;
  std::optional<std::string> ordre_number;
  std::optional<std::string> phone_number;
  std::optional<std::string> secondary_phone_number;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> bio;
  std::optional<std::int64_t> years_of_experience;
  std::optional<std::string> image_uuid;
  std::optional<std::string> signature_uuid;
  std::optional<types::Image> image;
  std::optional<types::Image> signature;
  bool is_active = false;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;
  NV_JSON_FIELDS(
      Practitioner, NV_FIELD("id", id), NV_FIELD("uuid", uuid), NV_FIELD("fullName", full_name),
      NV_FIELD_OMITEMPTY("fullNameArabic", full_name_arabic),
      NV_FIELD_OMITEMPTY("employeeUuid", employee_uuid), NV_FIELD_OMITEMPTY("specialty", specialty),
      NV_FIELD_OMITEMPTY("specialtyArabic", specialty_arabic), NV_FIELD_OMITEMPTY("title", title),
      NV_FIELD_OMITEMPTY("ordreNumber", ordre_number),
      NV_FIELD_OMITEMPTY("phoneNumber", phone_number),
      NV_FIELD_OMITEMPTY("secondaryPhoneNumber", secondary_phone_number),
      NV_FIELD_OMITEMPTY("email", email), NV_FIELD_OMITEMPTY("address", address),
      NV_FIELD_OMITEMPTY("bio", bio), NV_FIELD_OMITEMPTY("yearsOfExperience", years_of_experience),
      NV_FIELD_OMITEMPTY("imageUuid", image_uuid),
      NV_FIELD_OMITEMPTY("signatureUuid", signature_uuid), NV_FIELD_OMITEMPTY("image", image),
      NV_FIELD_OMITEMPTY("signature", signature), NV_FIELD("isActive", is_active),
      NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at),
      NV_FIELD_OMITEMPTY("deletedAt", deleted_at))
};

struct SetPractitionerActiveRequest {
  std::string uuid;
  bool is_active = false;
  NV_JSON_FIELDS(SetPractitionerActiveRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("isActive", is_active))
};

// The input of a save. An optional key left out or sent as null is "not sent"; a sent
// empty text is a value.
struct UpsertPractitionerRequest {
  std::optional<std::string> uuid;
  std::string full_name;
  std::optional<std::string> full_name_arabic;
  std::optional<std::string> specialty;
  std::optional<std::string> specialty_arabic;
  std::optional<std::string> title;
  std::optional<std::string> ordre_number;
  std::optional<std::string> phone_number;
  std::optional<std::string> secondary_phone_number;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> bio;
  std::optional<std::int64_t> years_of_experience;
  std::optional<std::string> image_uuid;
  std::optional<std::string> signature_uuid;
  std::optional<std::string> employee_uuid;
  bool clear_employee_link = false;
  std::optional<bool> is_active;
  NV_JSON_FIELDS(
      UpsertPractitionerRequest, NV_FIELD_OMITEMPTY("uuid", uuid), NV_FIELD("fullName", full_name),
      NV_FIELD_OMITEMPTY("fullNameArabic", full_name_arabic),
      NV_FIELD_OMITEMPTY("specialty", specialty),
      NV_FIELD_OMITEMPTY("specialtyArabic", specialty_arabic), NV_FIELD_OMITEMPTY("title", title),
      NV_FIELD_OMITEMPTY("ordreNumber", ordre_number),
      NV_FIELD_OMITEMPTY("phoneNumber", phone_number),
      NV_FIELD_OMITEMPTY("secondaryPhoneNumber", secondary_phone_number),
      NV_FIELD_OMITEMPTY("email", email), NV_FIELD_OMITEMPTY("address", address),
      NV_FIELD_OMITEMPTY("bio", bio), NV_FIELD_OMITEMPTY("yearsOfExperience", years_of_experience),
      NV_FIELD_OMITEMPTY("imageUuid", image_uuid),
      NV_FIELD_OMITEMPTY("signatureUuid", signature_uuid),
      NV_FIELD_OMITEMPTY("employeeUuid", employee_uuid),
      NV_FIELD("clearEmployeeLink", clear_employee_link), NV_FIELD_OMITEMPTY("isActive", is_active))
};

struct PractitionerListResponse {
  std::vector<Practitioner> practitioners;
  std::int64_t total = 0;
  NV_JSON_FIELDS(PractitionerListResponse, NV_FIELD("practitioners", practitioners),
                 NV_FIELD("total", total))
};

// The domain's envelope: `data` is left out when empty, and failures carry none.
template <class T>
using APIResponse = types::APIResponseOmitData<std::optional<T>>;

// A count's envelope: a count of zero leaves `data` out.
using CountResponse = types::APIResponseOmitData<std::int64_t>;

}  // namespace norvessa::routes::practitioners
