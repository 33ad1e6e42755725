/*
 * Runs the employee sync statements on the caller's Dbtx and describes the same three for the
 * statement catalogue. The feed reads rows after a cursor, the apply call writes a pulled record
 * if the SQL accepts it, and the uuid lookup finds the local copy.
 */
#include "core/database/models/sync_kinds/employees.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Employee>> ListEmployeesChangedSince(Dbtx& db,
                                                        const ChangedSinceParams& params) {
  return QueryMany<Employee>(db, kListEmployeesChangedSince, params);
}

Result<Employee> ApplySyncedEmployee(Dbtx& db, const ApplySyncedEmployeeParams& params) {
  // No row comes back when the user-name guard or the time rule refuses the write.
  return QueryOne<Employee>(db, kApplySyncedEmployee, params);
}

Result<Employee> GetEmployeeByUUIDIncludingDeleted(Dbtx& db, std::string_view uuid) {
  return QueryOne<Employee>(db, kGetEmployeeByUUIDIncludingDeleted, uuid);
}

void AppendSyncEmployeeStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<Employee, ChangedSinceParams>(kListEmployeesChangedSince, StatementKind::kMany));
  out.push_back(
      Describe<Employee, ApplySyncedEmployeeParams>(kApplySyncedEmployee, StatementKind::kOne));
  out.push_back(
      Describe<Employee, std::string>(kGetEmployeeByUUIDIncludingDeleted, StatementKind::kOne));
}

}  // namespace norvessa::models
