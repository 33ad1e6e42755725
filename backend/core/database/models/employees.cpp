#include "core/database/models/employees.h"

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

Result<GetEmployeeByUsernameRow> Queries::GetEmployeeByUsername(std::string_view username) {
  return QueryOne<GetEmployeeByUsernameRow>(*db_, kGetEmployeeByUsername, username);
}

Result<std::vector<ListEmployeesRow>> Queries::ListEmployees() {
  return QueryMany<ListEmployeesRow>(*db_, kListEmployees);
}

Result<Employee> Queries::UpsertEmployee(const UpsertEmployeeParams& params) {
  return QueryOne<Employee>(*db_, kUpsertEmployee, params);
}

Status Queries::UpdateLastLogin(std::string_view uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kUpdateLastLogin, uuid));
  return Ok();
}

Status Queries::SetEmployeeActive(const SetEmployeeActiveParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kSetEmployeeActive, params));
  return Ok();
}

Result<std::int64_t> Queries::GetEmployeeSequence() {
  return QueryOne<std::int64_t>(*db_, kGetEmployeeSequence);
}

Result<std::int64_t> Queries::CountEmployeesWithUsername(
    const CountEmployeesWithUsernameParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountEmployeesWithUsername, params);
}

void AppendEmployeeStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<GetEmployeeByUUIDRow, std::string>(kGetEmployeeByUUID, StatementKind::kOne));
  out.push_back(
      Describe<ListEmployeesByRoleRow, std::string>(kListEmployeesByRole, StatementKind::kMany));
  out.push_back(
      Describe<GetEmployeeByUsernameRow, std::string>(kGetEmployeeByUsername, StatementKind::kOne));
  out.push_back(Describe<ListEmployeesRow, None>(kListEmployees, StatementKind::kMany));
  out.push_back(Describe<Employee, UpsertEmployeeParams>(kUpsertEmployee, StatementKind::kOne));
  out.push_back(Describe<None, std::string>(kUpdateLastLogin, StatementKind::kExec));
  out.push_back(Describe<None, SetEmployeeActiveParams>(kSetEmployeeActive, StatementKind::kExec));
  out.push_back(Describe<std::int64_t, None>(kGetEmployeeSequence, StatementKind::kOne));
  out.push_back(Describe<std::int64_t, CountEmployeesWithUsernameParams>(
      kCountEmployeesWithUsername, StatementKind::kOne));
}

}  // namespace norvessa::models
