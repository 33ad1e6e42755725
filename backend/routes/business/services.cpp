#include "routes/business/services.h"

#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "core/helpers/response.h"
#include "core/helpers/upload_image.h"

namespace norvessa::routes::business {
namespace {

APIResponse Failure(std::string message, std::string error) {
  return APIResponse(false, std::move(message), BusinessConfiguration{}, std::move(error));
}

}  // namespace

APIResponse BusinessService::GetBusinessDetails() {
  models::Queries q(*pool_);
  auto value = q.GetConfiguration(kConfigurationKey);
  if (!value) {
    if (IsNoRows(value.error())) return Failure("Business not found", helpers::kNotFoundError);
    return Failure("Failed to retrieve business details", value.error().message);
  }
  // The record decoder reads a JSON null as an empty record; a stored null is no document.
  if (!*value || Json::parse(**value, nullptr, false).is_null()) {
    return Failure("Failed to parse saved business data", "business data is null");
  }
  auto document = jsonrec::ParseJson<BusinessConfiguration>(**value);
  if (!document) return Failure("Failed to parse saved business data", document.error().message);
  document->logo.reset();
  if (document->upload_uuid && !document->upload_uuid->empty()) {
    if (auto upload = q.GetUploadByUUID(*document->upload_uuid)) {
      document->logo = helpers::UploadToImage(*upload);
    }
  }
  return APIResponse(true, "Business details retrieved successfully", std::move(*document), "");
}

APIResponse BusinessService::CreateOrUpdateBusiness(const UpsertBusinessDetailsRequest& request) {
  BusinessConfiguration document;
  document.uuid = request.uuid && !request.uuid->empty() ? *request.uuid : helpers::GenerateUUID();
  document.name = request.name;
  document.name_arabic = request.name_arabic;
  document.upload_uuid = request.upload_uuid;
  document.phone_number = request.phone_number;
  document.fax = request.fax;
  document.nif = request.nif;
  document.nis = request.nis;
  document.rc = request.rc;
  document.ai = request.ai;
  document.website = request.website;
  document.wilaya = request.wilaya;
  document.commune = request.commune;
  document.postal_code = request.postal_code;
  document.address = request.address;
  document.facebook_url = request.facebook_url;
  document.instagram_handle = request.instagram_handle;

  std::string text;
  try {
    text = jsonrec::ToJson(document).dump();
  } catch (const std::exception& e) {  // invalid UTF-8 in a text
    return Failure("Failed to serialize business data", e.what());
  }
  models::Queries q(*pool_);
  if (auto saved = q.UpsertConfiguration({std::string(kConfigurationKey), text}); !saved) {
    return Failure("Failed to save business configuration", saved.error().message);
  }
  return APIResponse(true, "Business setup saved successfully", std::move(document), "");
}

BusinessService NewBusinessService(database::Pool& pool) { return BusinessService(pool); }

}  // namespace norvessa::routes::business
