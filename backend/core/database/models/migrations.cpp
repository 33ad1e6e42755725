/*
 * Reads and records applied migrations by name, and describes the same two statements for a
 * registry; their row types, parameter types and kinds are repeated there by hand and must follow
 * the calls.
 */
#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<std::string>> Queries::ListAppliedMigrations() {
  return QueryMany<std::string>(*db_, kListAppliedMigrations);
}

Status Queries::RecordMigration(std::string_view name) {
  NV_RETURN_IF_ERROR(Exec(*db_, kRecordMigration, name));
  return Ok();
}

void AppendMigrationStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<std::string, None>(kListAppliedMigrations, StatementKind::kMany));
  out.push_back(Describe<None, std::string>(kRecordMigration, StatementKind::kExec));
}

}  // namespace norvessa::models
