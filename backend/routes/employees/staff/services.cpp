#include "routes/employees/staff/services.h"

#include <array>

#include "core/base/log.h"
#include "core/helpers/accounts.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/nullable.h"
#include "core/helpers/response.h"
#include "core/helpers/upload_image.h"
#include "core/security/security.h"
#include "core/validator/validator.h"

namespace norvessa::routes::staff {
namespace {

template <class T>
APIResponse<T> Failure(std::string message, std::string error) {
  return APIResponse<T>(false, std::move(message), T{}, std::move(error));
}

std::string Trimmed(const std::string& text) {
  return validator::Trim(Json(text)).get<std::string>();
}

StaffMember ToStaffMember(models::Queries& queries, const models::EmployeeRow& row) {
  StaffMember m;
  m.uuid = row.Uuid;
  m.employee_number = row.EmployeeNumber;
  m.username = row.Username;
  m.full_name = row.FullName;
  m.phone_number = helpers::NullStringToPtr(row.PhoneNumber);
  m.email = helpers::NullStringToPtr(row.Email);
  m.role_name = helpers::ParseRoleObject(row.Role).name;
  m.is_active = row.IsActive == 1;
  m.last_login_at = helpers::NullStringToPtr(row.LastLoginAt);
  m.photo_uuid = helpers::NullStringToPtr(row.PhotoUuid);
  if (row.PhotoUuid && !row.PhotoUuid->empty()) {
    if (auto upload = queries.GetUploadByUUID(*row.PhotoUuid)) {
      m.photo = helpers::UploadToImage(*upload);
    }
  }
  m.created_at = row.CreatedAt;
  m.updated_at = row.UpdatedAt;
  return m;
}

}  // namespace

bool isValidRole(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kRoles{"admin", "manager", "assistant",
                                                          "doctor"};
  for (auto r : kRoles) {
    if (r == name) return true;
  }
  return false;
}

Status assertNoOtherAdmin(models::Queries& queries, std::string_view ignore_uuid) {
  NV_ASSIGN_OR_RETURN(auto admins, queries.ListEmployeesByRole("admin"));
  for (const auto& a : admins) {
    if (a.Uuid != ignore_uuid) return Failf("only one admin account is allowed");
  }
  return Ok();
}

std::int64_t nextEmployeeNumber(models::Queries& queries) {
  auto seq = queries.GetEmployeeSequence();
  if (!seq) return kFirstEmployeeNumber;
  return *seq + 1;
}

APIResponse<StaffMember> StaffService::respondWithStaff(models::Queries& queries,
                                                        std::string_view uuid) {
  auto row = queries.GetEmployeeByUUID(uuid);
  if (!row) {
    return helpers::NotFoundOrError<StaffMember>(row.error(), "Failed to load the staff account");
  }
  return APIResponse<StaffMember>(true, "Staff account saved successfully",
                                  ToStaffMember(queries, *row), "");
}

APIResponse<ListStaffResponse> StaffService::ListStaff() {
  models::Queries q(*pool_);
  auto rows = q.ListEmployees();
  if (!rows) return Failure<ListStaffResponse>("Failed to list staff", rows.error().message);
  ListStaffResponse list;
  for (const auto& row : *rows) list.staff.push_back(ToStaffMember(q, row));
  return APIResponse<ListStaffResponse>(true, "Staff retrieved successfully", std::move(list), "");
}

APIResponse<StaffMember> StaffService::GetStaffByUUID(std::string_view uuid) {
  models::Queries q(*pool_);
  return respondWithStaff(q, uuid);
}

APIResponse<StaffMember> StaffService::UpsertStaff(const UpsertStaffRequest& request,
                                                   std::string_view acting_employee_uuid) {
  std::string full_name = Trimmed(request.full_name);
  // Names are kept in the form the login form sends, so an account saved with capitals or
  // blanks can still log in.
  std::string username = helpers::FoldUsername(request.username);
  if (full_name.empty() || username.empty()) {
    return Failure<StaffMember>("A name and a username are required", "missing required field");
  }
  if (!isValidRole(request.role_name)) {
    return Failure<StaffMember>("A valid role is required", "invalid role");
  }
  models::Queries pool_q(*pool_);
  auto role = pool_q.GetRoleByName(request.role_name);
  if (!role) return Failure<StaffMember>("Failed to load the role", role.error().message);

  auto tx = pool_->BeginImmediate();
  if (!tx) {
    return Failure<StaffMember>("Failed to start saving the staff account", tx.error().message);
  }
  models::Queries q(*tx);
  bool is_update = request.uuid && !request.uuid->empty();
  std::optional<models::EmployeeRow> stored;
  models::UpsertEmployeeParams p;
  if (is_update) {
    auto row = q.GetEmployeeByUUID(*request.uuid);
    if (!row) {
      return helpers::NotFoundOrError<StaffMember>(row.error(), "Failed to load the staff account");
    }
    stored = *row;
    std::string current_role = helpers::ParseRoleObject(row->Role).name;
    if (current_role == "admin" && request.role_name != "admin") {
      return Failure<StaffMember>("The admin account's role can't be changed",
                                  "cannot change the only admin's role");
    }
    if (request.role_name == "admin" && current_role != "admin") {
      if (auto st = assertNoOtherAdmin(q, row->Uuid); !st) {
        return Failure<StaffMember>(st.error().message, st.error().message);
      }
    }
    p.Uuid = row->Uuid;
    p.EmployeeNumber = row->EmployeeNumber;
    p.PhoneNumber = request.phone_number ? request.phone_number : row->PhoneNumber;
    p.Email = request.email ? request.email : row->Email;
    p.PhotoUuid = request.photo_uuid ? request.photo_uuid : row->PhotoUuid;
    p.PasswordHash = row->PasswordHash;
    p.IsActive = row->IsActive;
  } else {
    p.Uuid = helpers::GenerateUUID();
    p.EmployeeNumber = nextEmployeeNumber(q);
    if (request.role_name == "admin") {
      if (auto st = assertNoOtherAdmin(q, ""); !st) {
        return Failure<StaffMember>(st.error().message, st.error().message);
      }
    }
    p.PhoneNumber = request.phone_number;
    p.Email = request.email;
    p.PhotoUuid = request.photo_uuid;
    p.IsActive = 1;
  }

  bool new_password = request.password && !request.password->empty();
  if (new_password) {
    auto hash = security::HashPassword(*request.password);
    if (!hash) return Failure<StaffMember>("Failed to secure the password", hash.error().message);
    p.PasswordHash = *hash;
  } else if (!is_update) {
    return Failure<StaffMember>("A password is required for a new account", "missing password");
  }

  auto taken = helpers::UsernameTaken(q, username, p.Uuid);
  if (!taken)
    return Failure<StaffMember>("Failed to save the staff account", taken.error().message);
  if (*taken) {
    return Failure<StaffMember>(std::string(helpers::kUsernameTakenMessage),
                                std::string(helpers::kUsernameTakenError));
  }

  p.RoleID = role->ID;
  p.Username = username;
  p.FullName = full_name;
  p.LastSyncedAt = std::nullopt;
  if (auto saved = q.UpsertEmployee(p); !saved) {
    return Failure<StaffMember>("Failed to save the staff account", saved.error().message);
  }
  if (auto st = tx->Commit(); !st) {
    return Failure<StaffMember>("Failed to save the staff account", st.error().message);
  }

  APIResponse<StaffMember> answer = respondWithStaff(pool_q, p.Uuid);
  if (!answer.success) return answer;

  const StaffMember& saved = answer.data;
  if (!is_update) {
    helpers::LogAudit(*pool_, acting_employee_uuid, "create", "staff", saved.uuid, std::nullopt);
  } else {
    std::vector<helpers::FieldChange> changes{
        helpers::Changed("fullName", stored->FullName, saved.full_name),
        helpers::Changed("username", stored->Username, saved.username),
        helpers::Changed("phone", helpers::displayOrDash(stored->PhoneNumber),
                         helpers::displayOrDash(saved.phone_number)),
        helpers::Changed("email", helpers::displayOrDash(stored->Email),
                         helpers::displayOrDash(saved.email)),
        helpers::Changed("role", helpers::ParseRoleObject(stored->Role).name, saved.role_name),
        helpers::Changed("photo", helpers::displayOrDash(stored->PhotoUuid),
                         helpers::displayOrDash(saved.photo_uuid)),
    };
    if (new_password) changes.push_back(helpers::Changed("password", "unchanged", "changed"));
    helpers::LogAuditWithChanges(*pool_, acting_employee_uuid, "update", "staff", saved.uuid,
                                 changes);
    broadcaster_->AccountChanged(saved.uuid);
  }
  broadcaster_->Broadcast(
      {"staff", std::string(broadcast::kUpsert), saved.uuid, jsonrec::ToJson(saved)});
  return answer;
}

APIResponse<StaffMember> StaffService::SetStaffActive(const SetStaffActiveRequest& request) {
  models::Queries q(*pool_);
  auto row = q.GetEmployeeByUUID(request.uuid);
  if (!row) {
    return helpers::NotFoundOrError<StaffMember>(row.error(), "Failed to load the staff account");
  }
  if (!request.is_active && helpers::ParseRoleObject(row->Role).name == "admin") {
    return Failure<StaffMember>("The admin account can't be deactivated",
                                "cannot deactivate the only admin");
  }
  if (auto st = q.SetEmployeeActive({helpers::BoolToInt64(request.is_active), request.uuid}); !st) {
    return Failure<StaffMember>("Failed to update the staff account", st.error().message);
  }
  setLinkedPractitionerActive(q, row->Uuid, request.is_active);

  APIResponse<StaffMember> answer = respondWithStaff(q, row->Uuid);
  if (!answer.success) return answer;
  broadcaster_->AccountChanged(answer.data.uuid);
  broadcaster_->Broadcast(
      {"staff", std::string(broadcast::kUpsert), answer.data.uuid, jsonrec::ToJson(answer.data)});
  return answer;
}

void StaffService::setLinkedPractitionerActive(models::Queries& queries,
                                               std::string_view employee_uuid, bool active) {
  auto profile = queries.GetPractitionerByEmployeeUUID(std::string(employee_uuid));
  if (!profile) return;
  if ((profile->IsActive == 1) == active) return;
  auto result = practitioners_->SetPractitionerActive({profile->Uuid, active});
  if (!result.success) {
    LOG("staff: failed to set linked practitioner {} active={}: {}", profile->Uuid, active,
        result.error);
    return;
  }
  broadcaster_->Broadcast({"practitioner", std::string(broadcast::kUpsert), profile->Uuid,
                           jsonrec::ToJson(*result.data)});
}

StaffService NewStaffService(database::Pool& pool,
                             practitioners::PractitionerService& practitioners,
                             broadcast::Broadcaster& broadcaster) {
  return StaffService(pool, practitioners, broadcaster);
}

}  // namespace norvessa::routes::staff
