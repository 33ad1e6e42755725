#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<GetEmployeeByUUIDRow> Queries::GetEmployeeByUUID(std::string_view uuid) {
  return QueryOne<GetEmployeeByUUIDRow>(*db_, kGetEmployeeByUUID, uuid);
}

Result<std::vector<ListEmployeesByRoleRow>> Queries::ListEmployeesByRole(
    std::string_view role_name) {
  return QueryMany<ListEmployeesByRoleRow>(*db_, kListEmployeesByRole, role_name);
}

void AppendEmployeeStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<GetEmployeeByUUIDRow, std::string>(kGetEmployeeByUUID, StatementKind::kOne));
  out.push_back(
      Describe<ListEmployeesByRoleRow, std::string>(kListEmployeesByRole, StatementKind::kMany));
}

}  // namespace norvessa::models
