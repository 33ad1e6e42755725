#include "core/database/models/audit_logs.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<AuditLog> Queries::CreateAuditLog(const CreateAuditLogParams& params) {
  return QueryOne<AuditLog>(*db_, kCreateAuditLog, params);
}

void AppendAuditLogStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<AuditLog, CreateAuditLogParams>(kCreateAuditLog, StatementKind::kOne));
}

}  // namespace norvessa::models
