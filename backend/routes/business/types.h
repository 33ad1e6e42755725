#pragma once

// Records of the clinic details.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"
#include "core/types/image.h"
#include "core/types/response.h"

namespace norvessa::routes::business {

// The stored document (without `logo`) and the data of every answer.
struct BusinessConfiguration {
  std::string uuid;
  std::string name;
  std::optional<std::string> name_arabic;
  std::optional<std::string> upload_uuid;
  std::optional<std::string> phone_number;
  std::optional<std::string> fax;
  std::optional<std::string> nif;
  std::optional<std::string> nis;
  std::optional<std::string> rc;
  std::optional<std::string> ai;
  std::optional<std::string> website;
  std::optional<std::int64_t> wilaya;
  std::optional<std::int64_t> commune;
  std::optional<std::string> postal_code;
  std::optional<std::string> address;
  std::optional<std::string> facebook_url;
  std::optional<std::string> instagram_handle;
  std::string created_at;
  std::string updated_at;
  std::optional<types::Image> logo;
  NV_JSON_FIELDS(
      BusinessConfiguration, NV_FIELD("uuid", uuid), NV_FIELD("name", name),
      NV_FIELD_OMITEMPTY("nameArabic", name_arabic), NV_FIELD_OMITEMPTY("uploadUuid", upload_uuid),
      NV_FIELD_OMITEMPTY("phoneNumber", phone_number), NV_FIELD_OMITEMPTY("fax", fax),
      NV_FIELD_OMITEMPTY("nif", nif), NV_FIELD_OMITEMPTY("nis", nis), NV_FIELD_OMITEMPTY("rc", rc),
      NV_FIELD_OMITEMPTY("ai", ai), NV_FIELD_OMITEMPTY("website", website),
      NV_FIELD_OMITEMPTY("wilaya", wilaya), NV_FIELD_OMITEMPTY("commune", commune),
      NV_FIELD_OMITEMPTY("postalCode", postal_code), NV_FIELD_OMITEMPTY("address", address),
      NV_FIELD_OMITEMPTY("facebookUrl", facebook_url),
      NV_FIELD_OMITEMPTY("instagramHandle", instagram_handle), NV_FIELD("createdAt", created_at),
      NV_FIELD("updatedAt", updated_at), NV_FIELD_OMITEMPTY("logo", logo))
};

struct UpsertBusinessDetailsRequest {
  std::optional<std::string> uuid;
  std::optional<std::string> upload_uuid;
  std::string name;
  std::optional<std::string> name_arabic;
  std::optional<std::string> phone_number;
  std::optional<std::string> fax;
  std::optional<std::string> nif;
  std::optional<std::string> nis;
  std::optional<std::string> rc;
  std::optional<std::string> ai;
  std::optional<std::string> website;
  std::optional<std::int64_t> wilaya;
  std::optional<std::int64_t> commune;
  std::optional<std::string> postal_code;
  std::optional<std::string> address;
  std::optional<std::string> facebook_url;
  std::optional<std::string> instagram_handle;
  NV_JSON_FIELDS(UpsertBusinessDetailsRequest, NV_FIELD_OMITEMPTY("uuid", uuid),
                 NV_FIELD_OMITEMPTY("uploadUuid", upload_uuid), NV_FIELD("name", name),
                 NV_FIELD_OMITEMPTY("nameArabic", name_arabic),
                 NV_FIELD_OMITEMPTY("phoneNumber", phone_number), NV_FIELD_OMITEMPTY("fax", fax),
                 NV_FIELD_OMITEMPTY("nif", nif), NV_FIELD_OMITEMPTY("nis", nis),
                 NV_FIELD_OMITEMPTY("rc", rc), NV_FIELD_OMITEMPTY("ai", ai),
                 NV_FIELD_OMITEMPTY("website", website), NV_FIELD_OMITEMPTY("wilaya", wilaya),
                 NV_FIELD_OMITEMPTY("commune", commune),
                 NV_FIELD_OMITEMPTY("postalCode", postal_code),
                 NV_FIELD_OMITEMPTY("address", address),
                 NV_FIELD_OMITEMPTY("facebookUrl", facebook_url),
                 NV_FIELD_OMITEMPTY("instagramHandle", instagram_handle))
};

// Unlike the other omit-data domains, the clinic details always carry `data`: an empty
// document on failure.
using APIResponse = types::APIResponse<BusinessConfiguration>;

inline constexpr std::string_view kConfigurationKey = "business";

}  // namespace norvessa::routes::business
