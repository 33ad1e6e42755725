#include "core/helpers/accounts.h"

#include "core/validator/validator.h"

namespace norvessa::helpers {

std::string FoldUsername(std::string_view username) {
  Json folded = validator::ToLower(validator::Trim(Json(std::string(username))));
  return folded.is_string() ? folded.get<std::string>() : std::string();
}

Result<bool> UsernameTaken(models::Queries& queries, std::string_view folded_username,
                           std::string_view exclude_uuid) {
  NV_ASSIGN_OR_RETURN(std::int64_t count,
                      queries.CountEmployeesWithUsername(
                          {std::string(folded_username), std::string(exclude_uuid)}));
  return count > 0;
}

RoleObject ParseRoleObject(const std::optional<std::string>& role) {
  RoleObject out;
  if (!role || role->empty()) return out;
  Json j = Json::parse(*role, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return out;
  if (auto it = j.find("id"); it != j.end() && it->is_number_integer()) {
    out.id = it->get<std::int64_t>();
  }
  if (auto it = j.find("name"); it != j.end() && it->is_string()) out.name = it->get<std::string>();
  if (auto it = j.find("created_at"); it != j.end() && it->is_string()) {
    out.created_at = it->get<std::string>();
  }
  return out;
}

}  // namespace norvessa::helpers
