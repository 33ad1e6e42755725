#include "routes/practitioners/services.h"

#include "core/helpers/nullable.h"
#include "core/helpers/upload_image.h"

namespace norvessa::routes::practitioners {
namespace {

template <class T>
APIResponse<T> Failure(std::string message, std::string error) {
  return APIResponse<T>(false, std::move(message), std::nullopt, std::move(error));
}

std::optional<types::Image> ImageOf(models::Queries& queries,
                                    const std::optional<std::string>& upload_uuid) {
  if (!upload_uuid || upload_uuid->empty()) return std::nullopt;
  auto upload = queries.GetUploadByUUID(*upload_uuid);
  if (!upload) return std::nullopt;
  return helpers::UploadToImage(*upload);
}

}  // namespace

Practitioner toPractitioner(models::Queries& queries, const models::Practitioner& row) {
  Practitioner p;
  p.id = row.ID;
  p.uuid = row.Uuid;
  p.full_name = row.FullName;
  p.full_name_arabic = helpers::NullStringToPtr(row.FullNameArabic);
  p.employee_uuid = helpers::NullStringToPtr(row.EmployeeUuid);
  p.specialty = helpers::NullStringToPtr(row.Specialty);
  p.specialty_arabic = helpers::NullStringToPtr(row.SpecialtyArabic);
  p.title = helpers::NullStringToPtr(row.Title);
  p.ordre_number = helpers::NullStringToPtr(row.OrdreNumber);
  p.phone_number = helpers::NullStringToPtr(row.PhoneNumber);
  p.secondary_phone_number = helpers::NullStringToPtr(row.SecondaryPhoneNumber);
  p.email = helpers::NullStringToPtr(row.Email);
  p.address = helpers::NullStringToPtr(row.Address);
  p.bio = helpers::NullStringToPtr(row.Bio);
  p.years_of_experience = helpers::NullInt64ToPtr(row.YearsOfExperience);
  p.image_uuid = helpers::NullStringToPtr(row.ImageUuid);
  p.signature_uuid = helpers::NullStringToPtr(row.SignatureUuid);
  p.image = ImageOf(queries, row.ImageUuid);
  p.signature = ImageOf(queries, row.SignatureUuid);
  p.is_active = row.IsActive == 1;
  p.created_at = row.CreatedAt;
  p.updated_at = row.UpdatedAt;
  p.deleted_at = helpers::NullStringToPtr(row.DeletedAt);
  return p;
}

APIResponse<Practitioner> PractitionerService::SetPractitionerActive(
    const SetPractitionerActiveRequest& request) {
  models::Queries q(*pool_);
  auto row = q.SetPractitionerActive({helpers::BoolToInt64(request.is_active), request.uuid});
  if (!row) {
    if (IsNoRows(row.error())) return Failure<Practitioner>("Practitioner not found", "not found");
    return Failure<Practitioner>("Failed to update practitioner", row.error().message);
  }
  return APIResponse<Practitioner>(true, "Practitioner updated successfully",
                                   toPractitioner(q, *row), "");
}

PractitionerService NewPractitionerService(database::Pool& pool) {
  return PractitionerService(pool);
}

}  // namespace norvessa::routes::practitioners
