#include "core/database/models/role_nav_access.h"

#include "core/base/link_id.h"
#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Status Queries::AddRoleNavAccess(const AddRoleNavAccessParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kAddRoleNavAccess, params));
  return Ok();
}

Result<std::vector<ListRoleNavAccessRow>> Queries::ListRoleNavAccess() {
  return QueryMany<ListRoleNavAccessRow>(*db_, kListRoleNavAccess);
}

Result<std::vector<RoleNavAccessKey>> Queries::ListRoleNavAccessByRole(std::int64_t role_id) {
  return QueryMany<RoleNavAccessKey>(*db_, kListRoleNavAccessByRole, role_id);
}

Status Queries::DeleteRoleNavAccessKey(const DeleteRoleNavAccessKeyParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteRoleNavAccessKey, params));
  return Ok();
}

Status Queries::DeleteRoleNavAccessByUUID(const std::optional<std::string>& uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteRoleNavAccessByUUID, uuid));
  return Ok();
}

std::string RoleNavAccessUUID(std::string_view role_name, std::string_view nav_key) {
  std::string name(role_name);
  name.push_back(':');
  name.append(nav_key);
  return LinkUUID(name);
}

void AppendRoleNavAccessStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<None, AddRoleNavAccessParams>(kAddRoleNavAccess, StatementKind::kExec));
  out.push_back(Describe<ListRoleNavAccessRow, None>(kListRoleNavAccess, StatementKind::kMany));
  out.push_back(
      Describe<RoleNavAccessKey, std::int64_t>(kListRoleNavAccessByRole, StatementKind::kMany));
  out.push_back(Describe<None, DeleteRoleNavAccessKeyParams>(kDeleteRoleNavAccessKey,
                                                             StatementKind::kExec));
  out.push_back(
      Describe<None, std::optional<std::string>>(kDeleteRoleNavAccessByUUID, StatementKind::kExec));
}

}  // namespace norvessa::models
