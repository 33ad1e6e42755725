#include "core/database/models/role_nav_access.h"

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

Result<std::vector<std::optional<std::string>>> Queries::ListRoleNavAccessUuidsByRole(
    std::int64_t role_id) {
  return QueryMany<std::optional<std::string>>(*db_, kListRoleNavAccessUuidsByRole, role_id);
}

Status Queries::ClearRoleNavAccess(std::int64_t role_id) {
  NV_RETURN_IF_ERROR(Exec(*db_, kClearRoleNavAccess, role_id));
  return Ok();
}

Status Queries::DeleteRoleNavAccessByUUID(const std::optional<std::string>& uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteRoleNavAccessByUUID, uuid));
  return Ok();
}

void AppendRoleNavAccessStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<None, AddRoleNavAccessParams>(kAddRoleNavAccess, StatementKind::kExec));
  out.push_back(Describe<ListRoleNavAccessRow, None>(kListRoleNavAccess, StatementKind::kMany));
  out.push_back(Describe<std::optional<std::string>, std::int64_t>(kListRoleNavAccessUuidsByRole,
                                                                   StatementKind::kMany));
  out.push_back(Describe<None, std::int64_t>(kClearRoleNavAccess, StatementKind::kExec));
  out.push_back(
      Describe<None, std::optional<std::string>>(kDeleteRoleNavAccessByUUID, StatementKind::kExec));
}

}  // namespace norvessa::models
