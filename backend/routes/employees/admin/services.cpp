#include "routes/employees/admin/services.h"

#include <ctime>
#include <regex>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/helpers/accounts.h"
#include "core/helpers/ids.h"
#include "core/jwt/jwt.h"
#include "core/security/security.h"
#include "routes/employees/staff/services.h"

namespace norvessa::routes::admin {
namespace {

constexpr std::string_view kAdminExists = "Admin already exists. Only one admin is allowed.";

template <class T>
ServiceResponse<T> Failure(std::string message, std::string error = {}) {
  return ServiceResponse<T>{false, std::move(message), std::nullopt, std::move(error)};
}

AdminDetails ToAdminDetails(const models::EmployeeRow& row) {
  helpers::RoleObject role = helpers::ParseRoleObject(row.Role);
  AdminDetails d;
  d.id = row.ID;
  d.uuid = row.Uuid;
  d.username = row.Username;
  d.employee_number = row.EmployeeNumber;
  d.full_name = row.FullName;
  d.phone_number = row.PhoneNumber;
  d.email = row.Email;
  d.role = Role{role.id, role.name, role.created_at};
  d.is_active = row.IsActive == 1;
  d.role_name = role.name;
  if (row.LastSyncedAt) d.last_synced_at = FormatRFC3339(*row.LastSyncedAt);
  if (row.LastLoginAt) d.last_login_at = FormatRFC3339(*row.LastLoginAt);
  d.created_at = FormatRFC3339(row.CreatedAt);
  d.updated_at = FormatRFC3339(row.UpdatedAt);
  if (row.DeletedAt) d.deleted_at = FormatRFC3339(*row.DeletedAt);
  return d;
}

}  // namespace

std::string FormatRFC3339(std::string_view stored) {
  static const std::regex kForm(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)");
  std::cmatch m;
  if (!std::regex_match(stored.begin(), stored.end(), m, kForm)) return "0001-01-01T00:00:00Z";
  int month = std::stoi(m[2].str());
  int day = std::stoi(m[3].str());
  int hour = std::stoi(m[4].str());
  int minute = std::stoi(m[5].str());
  int second = std::stoi(m[6].str());
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return "0001-01-01T00:00:00Z";
  }
  std::string fraction = m[7].str();
  if (fraction.size() > 10) fraction.resize(10);  // nanoseconds at most
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (fraction == ".") fraction.clear();
  // A view rather than reassigning a std::string to "Z": that assignment trips GCC 12's false
  // -Wrestrict at -O3 (a known optimiser fault), and a view needs no copy anyway.
  const std::string zone_sent = m[8].str();
  const bool utc = zone_sent == "z" || zone_sent == "+00:00" || zone_sent == "-00:00";
  const std::string_view zone = utc ? std::string_view("Z") : std::string_view(zone_sent);
  return fmt::format("{}-{}-{}T{}:{}:{}{}{}", m[1].str(), m[2].str(), m[3].str(), m[4].str(),
                     m[5].str(), m[6].str(), fraction, zone);
}

std::string LocalRFC3339Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  long offset = local.tm_gmtoff;
  if (offset == 0) return std::string(text) + "Z";
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return fmt::format("{}{}{:02}:{:02}", text, sign, offset / 3600, (offset % 3600) / 60);
}

ServiceResponse<AdminDetails> AdminService::CheckAdminExists() {
  models::Queries q(*pool_);
  auto admins = q.ListEmployeesByRole("admin");
  if (!admins) {
    return Failure<AdminDetails>("Failed to check admin existence", admins.error().message);
  }
  if (admins->empty()) return ServiceResponse<AdminDetails>{true, "No admin found", {}, {}};
  return ServiceResponse<AdminDetails>{true, "Admin found", ToAdminDetails(admins->front()), {}};
}

ServiceResponse<CreateFirstAdminResponse> AdminService::CreateFirstAdmin(
    const CreateFirstAdminRequest& request) {
  using R = CreateFirstAdminResponse;
  models::Queries q(*pool_);
  auto admins = q.ListEmployeesByRole("admin");
  if (!admins) return Failure<R>("Failed to check existing admins", admins.error().message);
  if (!admins->empty()) return Failure<R>(std::string(kAdminExists));

  auto role = q.GetRoleByName("admin");
  if (!role) {
    if (IsNoRows(role.error())) {
      return Failure<R>("Admin role not found. Please ensure roles are seeded.");
    }
    return Failure<R>("Failed to get admin role", role.error().message);
  }
  auto hash = security::HashPassword(request.password);
  if (!hash) return Failure<R>("Failed to hash password", hash.error().message);

  // The check above keeps the slow hashing out of the write lock; this transaction decides:
  // it checks again, numbers and inserts, so two overlapping calls make one administrator.
  models::UpsertEmployeeParams p;
  p.Uuid = helpers::GenerateUUID();
  p.RoleID = role->ID;
  p.Username = helpers::FoldUsername(request.username);
  p.FullName = request.full_name;
  p.PhoneNumber = request.phone_number;
  p.Email = request.email;
  p.PasswordHash = *hash;
  p.IsActive = 1;
  p.LastSyncedAt = LocalRFC3339Now();
  {
    auto tx = pool_->BeginImmediate();
    if (!tx) return Failure<R>("Failed to create admin", tx.error().message);
    models::Queries tq(*tx);
    auto again = tq.ListEmployeesByRole("admin");
    if (!again) return Failure<R>("Failed to check existing admins", again.error().message);
    if (!again->empty()) return Failure<R>(std::string(kAdminExists));
    auto taken = helpers::UsernameTaken(tq, p.Username, "");
    if (!taken) return Failure<R>("Failed to create admin", taken.error().message);
    if (*taken) {
      return Failure<R>(std::string(helpers::kUsernameTakenMessage),
                        std::string(helpers::kUsernameTakenError));
    }
    p.EmployeeNumber = staff::nextEmployeeNumber(tq);
    auto saved = tq.UpsertEmployee(p);
    Status committed = saved ? tx->Commit() : Status(std::unexpected(saved.error()));
    if (!committed) {
      LOG("admin: failed to create admin: {}", committed.error().message);
      return Failure<R>("Failed to create admin", committed.error().message);
    }
  }

  auto row = q.GetEmployeeByUUID(p.Uuid);
  if (!row) return Failure<R>("Failed to fetch created admin", row.error().message);
  AdminDetails details = ToAdminDetails(*row);
  auto token = jwt::GenerateToken(row->ID, row->Uuid, row->Username, details.role.name,
                                  row->TokenGeneration);
  if (!token) {
    return Failure<R>("Failed to generate access token",
                      "failed to sign token: " + token.error().message);
  }
  R data{std::move(details), *token, "Bearer", jwt::kTokenLifetimeSeconds};
  return ServiceResponse<R>{true, "Admin created successfully", std::move(data), {}};
}

AdminService NewAdminService(database::Pool& pool) { return AdminService(pool); }

}  // namespace norvessa::routes::admin
