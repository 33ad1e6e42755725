#include "core/database/models/roles.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Role> Queries::GetRoleByID(std::int64_t id) {
  return QueryOne<Role>(*db_, kGetRoleByID, id);
}

Result<Role> Queries::GetRoleByName(std::string_view name) {
  return QueryOne<Role>(*db_, kGetRoleByName, name);
}

Result<std::vector<Role>> Queries::ListRoles() { return QueryMany<Role>(*db_, kListRoles); }

void AppendRoleStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Role, std::int64_t>(kGetRoleByID, StatementKind::kOne));
  out.push_back(Describe<Role, std::string>(kGetRoleByName, StatementKind::kOne));
  out.push_back(Describe<Role, None>(kListRoles, StatementKind::kMany));
}

}  // namespace norvessa::models
