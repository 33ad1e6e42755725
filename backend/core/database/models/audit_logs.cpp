#include "core/database/models/audit_logs.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<AuditLog> Queries::CreateAuditLog(const CreateAuditLogParams& params) {
  return QueryOne<AuditLog>(*db_, kCreateAuditLog, params);
}

Result<std::vector<ListAuditLogsByEntityRow>> Queries::ListAuditLogsByEntity(
    const ListAuditLogsByEntityParams& params) {
  return QueryMany<ListAuditLogsByEntityRow>(*db_, kListAuditLogsByEntity, params);
}

void AppendAuditLogStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<AuditLog, CreateAuditLogParams>(kCreateAuditLog, StatementKind::kOne));
  out.push_back(Describe<ListAuditLogsByEntityRow, ListAuditLogsByEntityParams>(
      kListAuditLogsByEntity, StatementKind::kMany));
}

}  // namespace norvessa::models
