#include "routes/practitioners/services.h"

#include <fmt/format.h>

#include <vector>

#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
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

CountResponse CountFailure(std::string message, std::string error) {
  return CountResponse(false, std::move(message), 0, std::move(error));
}

// A one-profile read: the missing profile's own message, else the shared failure.
APIResponse<Practitioner> ReadFailure(const Error& error, std::string not_found_message) {
  if (IsNoRows(error)) return Failure<Practitioner>(std::move(not_found_message), "not found");
  return Failure<Practitioner>("Failed to retrieve practitioner", error.message);
}

// A value that is sent wins; one that is not keeps the stored value on an update and is
// NULL on a create.
template <class T>
std::optional<T> Merge(const std::optional<T>& sent, const std::optional<T>* stored) {
  if (sent) return sent;
  if (stored) return *stored;
  return std::nullopt;
}

std::string YearsText(const std::optional<std::int64_t>& years) {
  return years ? fmt::format("{}", *years) : std::string();
}

// The 16 labelled fields of an update entry, old (as stored before) against new (as saved).
std::vector<helpers::FieldChange> Changes(const models::Practitioner& old_row,
                                          const models::Practitioner& new_row) {
  using helpers::ChangedPtr;
  return {
      helpers::Changed("fullName", old_row.FullName, new_row.FullName),
      ChangedPtr("fullNameArabic", old_row.FullNameArabic, new_row.FullNameArabic),
      ChangedPtr("specialty", old_row.Specialty, new_row.Specialty),
      ChangedPtr("specialtyArabic", old_row.SpecialtyArabic, new_row.SpecialtyArabic),
      ChangedPtr("title", old_row.Title, new_row.Title),
      ChangedPtr("ordreNumber", old_row.OrdreNumber, new_row.OrdreNumber),
      ChangedPtr("phoneNumber", old_row.PhoneNumber, new_row.PhoneNumber),
      ChangedPtr("secondaryPhoneNumber", old_row.SecondaryPhoneNumber,
                 new_row.SecondaryPhoneNumber),
      ChangedPtr("email", old_row.Email, new_row.Email),
      ChangedPtr("address", old_row.Address, new_row.Address),
      ChangedPtr("bio", old_row.Bio, new_row.Bio),
      helpers::Changed("yearsOfExperience", YearsText(old_row.YearsOfExperience),
                       YearsText(new_row.YearsOfExperience)),
      ChangedPtr("imageUuid", old_row.ImageUuid, new_row.ImageUuid),
      ChangedPtr("signatureUuid", old_row.SignatureUuid, new_row.SignatureUuid),
      ChangedPtr("employeeUuid", old_row.EmployeeUuid, new_row.EmployeeUuid),
      helpers::ChangedBool("isActive", old_row.IsActive == 1, new_row.IsActive == 1),
  };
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

APIResponse<Practitioner> PractitionerService::CreateOrUpdatePractitioner(
    const UpsertPractitionerRequest& request, std::string_view actor_uuid) {
  // A caller never chooses the uuid of a new profile: a sent uuid always means an update.
  const bool create = !request.uuid || request.uuid->empty();
  const std::string uuid = create ? helpers::GenerateUUID() : *request.uuid;

  auto tx = pool_->BeginImmediate();
  if (!tx) return Failure<Practitioner>("Failed to start saving practitioner", tx.error().message);
  models::Queries q(*tx);
  std::optional<models::Practitioner> stored;
  if (!create) {
    auto row = q.GetPractitionerByUUID(uuid);
    if (!row) return Failure<Practitioner>("Failed to load practitioner", row.error().message);
    stored = std::move(*row);
  }
  const models::Practitioner* s = stored ? &*stored : nullptr;
  auto kept = [s](auto member) { return s ? &(s->*member) : nullptr; };

  models::UpsertPractitionerParams p;
  p.Uuid = uuid;
  p.FullName = request.full_name;
  p.FullNameArabic = Merge(request.full_name_arabic, kept(&models::Practitioner::FullNameArabic));
  p.Specialty = Merge(request.specialty, kept(&models::Practitioner::Specialty));
  p.SpecialtyArabic = Merge(request.specialty_arabic, kept(&models::Practitioner::SpecialtyArabic));
  p.Title = Merge(request.title, kept(&models::Practitioner::Title));
  p.OrdreNumber = Merge(request.ordre_number, kept(&models::Practitioner::OrdreNumber));
  p.PhoneNumber = Merge(request.phone_number, kept(&models::Practitioner::PhoneNumber));
  p.SecondaryPhoneNumber =
      Merge(request.secondary_phone_number, kept(&models::Practitioner::SecondaryPhoneNumber));
  p.Email = Merge(request.email, kept(&models::Practitioner::Email));
  p.Address = Merge(request.address, kept(&models::Practitioner::Address));
  p.Bio = Merge(request.bio, kept(&models::Practitioner::Bio));
  p.YearsOfExperience =
      Merge(request.years_of_experience, kept(&models::Practitioner::YearsOfExperience));
  p.ImageUuid = Merge(request.image_uuid, kept(&models::Practitioner::ImageUuid));
  p.SignatureUuid = Merge(request.signature_uuid, kept(&models::Practitioner::SignatureUuid));
  p.EmployeeUuid = request.clear_employee_link
                       ? std::nullopt
                       : Merge(request.employee_uuid, kept(&models::Practitioner::EmployeeUuid));
  p.IsActive = request.is_active ? helpers::BoolToInt64(*request.is_active) : (s ? s->IsActive : 1);

  // The database refuses a login linked elsewhere and references that name nothing.
  auto saved = q.UpsertPractitioner(p);
  if (!saved) return Failure<Practitioner>("Failed to save practitioner", saved.error().message);
  if (auto st = tx->Commit(); !st) {
    return Failure<Practitioner>("Failed to save practitioner", st.error().message);
  }

  models::Queries pool_queries(*pool_);
  Practitioner answer = toPractitioner(pool_queries, *saved);
  if (create) {
    helpers::LogAudit(*pool_, actor_uuid, "create", "practitioner", uuid, std::nullopt);
  } else {
    helpers::LogAuditWithChanges(*pool_, actor_uuid, "update", "practitioner", uuid,
                                 Changes(*stored, *saved));
  }
  return APIResponse<Practitioner>(true, "Practitioner saved successfully", std::move(answer), "");
}

APIResponse<Practitioner> PractitionerService::GetActivePractitioner() {
  models::Queries q(*pool_);
  auto row = q.GetActivePractitioner();
  if (!row) return ReadFailure(row.error(), "No practitioner found");
  return APIResponse<Practitioner>(true, "Practitioner retrieved successfully",
                                   toPractitioner(q, *row), "");
}

APIResponse<Practitioner> PractitionerService::GetPractitionerByEmployeeUUID(
    std::string_view employee_uuid) {
  models::Queries q(*pool_);
  auto row = q.GetPractitionerByEmployeeUUID(std::string(employee_uuid));
  if (!row) return ReadFailure(row.error(), "No practitioner linked to this account");
  return APIResponse<Practitioner>(true, "Practitioner retrieved successfully",
                                   toPractitioner(q, *row), "");
}

APIResponse<Practitioner> PractitionerService::GetPractitionerByUUID(std::string_view uuid) {
  models::Queries q(*pool_);
  auto row = q.GetPractitionerByUUID(uuid);
  if (!row) return ReadFailure(row.error(), "Practitioner not found");
  return APIResponse<Practitioner>(true, "Practitioner retrieved successfully",
                                   toPractitioner(q, *row), "");
}

APIResponse<PractitionerListResponse> PractitionerService::ListPractitioners() {
  models::Queries q(*pool_);
  auto rows = q.ListPractitioners();
  if (!rows) {
    return Failure<PractitionerListResponse>("Failed to list practitioners", rows.error().message);
  }
  PractitionerListResponse list;
  list.practitioners.reserve(rows->size());
  for (const auto& row : *rows) list.practitioners.push_back(toPractitioner(q, row));
  list.total = static_cast<std::int64_t>(list.practitioners.size());
  return APIResponse<PractitionerListResponse>(true, "Practitioners retrieved successfully",
                                               std::move(list), "");
}

CountResponse PractitionerService::CountPractitioners() {
  models::Queries q(*pool_);
  auto count = q.CountPractitioners();
  if (!count) return CountFailure("Failed to count practitioners", count.error().message);
  return CountResponse(true, "Practitioners counted successfully", *count, "");
}

CountResponse PractitionerService::CountActivePractitioners() {
  models::Queries q(*pool_);
  auto count = q.CountActivePractitioners();
  if (!count) return CountFailure("Failed to count active practitioners", count.error().message);
  return CountResponse(true, "Active practitioners counted successfully", *count, "");
}

APIResponse<Practitioner> PractitionerService::DeletePractitioner(std::string_view uuid) {
  models::Queries q(*pool_);
  auto row = q.SoftDeletePractitioner(uuid);
  if (!row) {
    if (IsNoRows(row.error())) return Failure<Practitioner>("Practitioner not found", "not found");
    return Failure<Practitioner>("Failed to delete practitioner", row.error().message);
  }
  return APIResponse<Practitioner>(true, "Practitioner deleted successfully",
                                   toPractitioner(q, *row), "");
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
