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

Result<std::vector<ListAuditLogsRow>> Queries::ListAuditLogs(const ListAuditLogsParams& params) {
  return QueryMany<ListAuditLogsRow>(*db_, kListAuditLogs, params);
}

Result<std::int64_t> Queries::CountAuditLogs(std::string_view operation_type) {
  return QueryOne<std::int64_t>(*db_, kCountAuditLogs, operation_type);
}

Result<GetAuditLogStatsRow> Queries::GetAuditLogStats() {
  return QueryOne<GetAuditLogStatsRow>(*db_, kGetAuditLogStats);
}

void AppendAuditLogStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<AuditLog, CreateAuditLogParams>(kCreateAuditLog, StatementKind::kOne));
  out.push_back(Describe<ListAuditLogsByEntityRow, ListAuditLogsByEntityParams>(
      kListAuditLogsByEntity, StatementKind::kMany));
  out.push_back(
      Describe<ListAuditLogsRow, ListAuditLogsParams>(kListAuditLogs, StatementKind::kMany));
  out.push_back(Describe<std::int64_t, std::string>(kCountAuditLogs, StatementKind::kOne));
  out.push_back(Describe<GetAuditLogStatsRow, None>(kGetAuditLogStats, StatementKind::kOne));
}

}  // namespace norvessa::models
