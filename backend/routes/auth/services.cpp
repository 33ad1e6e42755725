#include "routes/auth/services.h"

#include "core/base/log.h"
#include "core/helpers/accounts.h"
#include "core/helpers/nullable.h"
#include "core/helpers/response.h"
#include "core/helpers/upload_image.h"
#include "core/jwt/jwt.h"
#include "core/security/security.h"
#include "core/validator/validator.h"

namespace norvessa::routes::auth {
namespace {

template <class T>
APIResponse<T> Failure(std::string message, std::string error = {}) {
  return APIResponse<T>(false, std::move(message), T{}, std::move(error));
}

std::string TrimmedOr(const std::optional<std::string>& given, const std::string& stored) {
  if (!given) return stored;
  Json trimmed = validator::Trim(Json(*given));
  std::string text = trimmed.get<std::string>();
  return text.empty() ? stored : text;
}

// Every column as stored; callers change what they own.
models::UpsertEmployeeParams StoredParams(const models::EmployeeRow& row) {
  models::UpsertEmployeeParams p;
  p.Uuid = row.Uuid;
  p.EmployeeNumber = row.EmployeeNumber;
  p.RoleID = helpers::ParseRoleObject(row.Role).id;
  p.Username = row.Username;
  p.FullName = row.FullName;
  p.PhoneNumber = row.PhoneNumber;
  p.Email = row.Email;
  p.PasswordHash = row.PasswordHash;
  p.IsActive = row.IsActive;
  p.PhotoUuid = row.PhotoUuid;
  p.LastSyncedAt = row.LastSyncedAt;
  return p;
}

APIResponse<EmployeeDetail> LoadFailure(const Error& error) {
  if (IsNoRows(error)) {
    return Failure<EmployeeDetail>("Employee not found", helpers::kNotFoundError);
  }
  return Failure<EmployeeDetail>("Failed to load account", error.message);
}

}  // namespace

EmployeeDetail ToEmployeeDetail(models::Queries& queries, const models::EmployeeRow& row) {
  EmployeeDetail d;
  d.id = row.ID;
  d.uuid = row.Uuid;
  d.employee_number = row.EmployeeNumber;
  helpers::RoleObject role = helpers::ParseRoleObject(row.Role);
  d.role = Role{role.id, role.name, role.created_at};
  d.username = row.Username;
  d.full_name = row.FullName;
  d.phone_number = helpers::NullStringToPtr(row.PhoneNumber);
  d.email = helpers::NullStringToPtr(row.Email);
  d.photo_uuid = helpers::NullStringToPtr(row.PhotoUuid);
  d.is_active = row.IsActive == 1;
  d.last_synced_at = helpers::NullStringToPtr(row.LastSyncedAt);
  d.last_login_at = helpers::NullStringToPtr(row.LastLoginAt);
  d.created_at = row.CreatedAt;
  d.updated_at = row.UpdatedAt;
  if (row.PhotoUuid && !row.PhotoUuid->empty()) {
    if (auto upload = queries.GetUploadByUUID(*row.PhotoUuid)) {
      d.photo = helpers::UploadToImage(*upload);
    }
  }
  return d;
}

APIResponse<LoginResponse> LoginService::Login(const LoginRequest& request) {
  models::Queries q(*pool_);
  // Names are saved folded; one sent otherwise (an older account, or a caller that does not
  // fold) is tried as sent first, then folded.
  auto row = q.GetEmployeeByUsername(request.username);
  std::string folded = helpers::FoldUsername(request.username);
  if (!row && IsNoRows(row.error()) && folded != request.username) {
    row = q.GetEmployeeByUsername(folded);
  }
  if (!row && !IsNoRows(row.error())) {
    return Failure<LoginResponse>("Failed to authenticate user", row.error().message);
  }
  bool verified = false;
  if (row && row->IsActive == 1) {
    auto match = security::VerifyPassword(row->PasswordHash, request.password);
    verified = match && *match;
  }
  if (!verified) {
    return Failure<LoginResponse>("Invalid username or password", "invalid credentials");
  }

  if (auto st = q.UpdateLastLogin(row->Uuid); !st) {
    log::Entry(log::Level::kError, "failed to update last login timestamp",
               {{"error", st.error().message}});
  }

  helpers::RoleObject role = helpers::ParseRoleObject(row->Role);
  auto token =
      jwt::GenerateToken(row->ID, row->Uuid, row->Username, role.name, row->TokenGeneration);
  if (!token) {
    return Failure<LoginResponse>("Failed to generate authentication token", token.error().message);
  }
  LoginResponse data{*token, ToEmployeeDetail(q, *row)};
  return APIResponse<LoginResponse>(true, "Login successful", std::move(data), "");
}

APIResponse<EmployeeDetail> LoginService::GetEmployeeByUUID(std::string_view uuid) {
  models::Queries q(*pool_);
  auto row = q.GetEmployeeByUUID(uuid);
  if (!row) {
    if (IsNoRows(row.error())) {
      return Failure<EmployeeDetail>("Employee not found", helpers::kNotFoundError);
    }
    return Failure<EmployeeDetail>("Failed to retrieve employee", row.error().message);
  }
  return APIResponse<EmployeeDetail>(true, "Employee retrieved successfully",
                                     ToEmployeeDetail(q, *row), "");
}

APIResponse<EmployeeDetail> LoginService::GetEmployeeByUsername(std::string_view username) {
  models::Queries q(*pool_);
  auto row = q.GetEmployeeByUsername(username);
  if (!row) {
    if (IsNoRows(row.error())) {
      return Failure<EmployeeDetail>("Employee not found", helpers::kNotFoundError);
    }
    return Failure<EmployeeDetail>("Failed to retrieve employee", row.error().message);
  }
  return APIResponse<EmployeeDetail>(true, "Employee retrieved successfully",
                                     ToEmployeeDetail(q, *row), "");
}

APIResponse<EmployeeDetail> LoginService::UpdateDetails(const UpdateDetailsRequest& request) {
  // The name check and the write share one write transaction, so two accounts cannot take
  // one name at the same moment.
  auto tx = pool_->BeginImmediate();
  if (!tx) return Failure<EmployeeDetail>("Failed to update account details", tx.error().message);
  models::Queries tq(*tx);
  auto row = tq.GetEmployeeByUUID(request.uuid);
  if (!row) return LoadFailure(row.error());

  models::UpsertEmployeeParams p = StoredParams(*row);
  if (request.username) {
    std::string folded = helpers::FoldUsername(*request.username);
    if (!folded.empty()) p.Username = folded;
  }
  p.FullName = TrimmedOr(request.full_name, row->FullName);
  if (request.phone_number) p.PhoneNumber = *request.phone_number;

  if (p.Username != row->Username) {
    auto taken = helpers::UsernameTaken(tq, p.Username, row->Uuid);
    if (!taken) {
      return Failure<EmployeeDetail>("Failed to update account details", taken.error().message);
    }
    if (*taken) {
      return Failure<EmployeeDetail>(std::string(helpers::kUsernameTakenMessage),
                                     std::string(helpers::kUsernameTakenError));
    }
  }
  auto saved = tq.UpsertEmployee(p);
  if (!saved) {
    return Failure<EmployeeDetail>("Failed to update account details", saved.error().message);
  }
  if (auto st = tx->Commit(); !st) {
    return Failure<EmployeeDetail>("Failed to update account details", st.error().message);
  }

  models::Queries q(*pool_);
  auto fresh = q.GetEmployeeByUUID(request.uuid);
  if (!fresh) {
    return Failure<EmployeeDetail>("Failed to reload account details", fresh.error().message);
  }
  return APIResponse<EmployeeDetail>(true, "Details updated successfully",
                                     ToEmployeeDetail(q, *fresh), "");
}

APIResponse<EmployeeDetail> LoginService::ChangePassword(const ChangePasswordRequest& request) {
  models::Queries q(*pool_);
  auto row = q.GetEmployeeByUUID(request.uuid);
  if (!row) return LoadFailure(row.error());

  auto match = security::VerifyPassword(row->PasswordHash, request.current_password);
  if (!match || !*match) {
    return Failure<EmployeeDetail>("Current password is incorrect", "invalid credentials");
  }
  auto hash = security::HashPassword(request.new_password);
  if (!hash) {
    return Failure<EmployeeDetail>("Failed to secure the new password", hash.error().message);
  }
  models::UpsertEmployeeParams p = StoredParams(*row);
  p.PasswordHash = *hash;
  if (auto saved = q.UpsertEmployee(p); !saved) {
    return Failure<EmployeeDetail>("Failed to change password", saved.error().message);
  }
  auto fresh = q.GetEmployeeByUUID(request.uuid);
  if (!fresh) {
    return Failure<EmployeeDetail>("Failed to reload account details", fresh.error().message);
  }
  // The new password ended every session of the account (the save raised its token
  // generation); the one that changed it goes on with a token of the new generation.
  auto token =
      jwt::GenerateToken(fresh->ID, fresh->Uuid, fresh->Username,
                         helpers::ParseRoleObject(fresh->Role).name, fresh->TokenGeneration);
  if (!token) {
    return Failure<EmployeeDetail>("Failed to generate authentication token",
                                   token.error().message);
  }
  EmployeeDetail detail = ToEmployeeDetail(q, *fresh);
  detail.token = *token;
  return APIResponse<EmployeeDetail>(true, "Password changed successfully", std::move(detail), "");
}

LoginService NewLoginService(database::Pool& pool) { return LoginService(pool); }

}  // namespace norvessa::routes::auth
