/*
 * Runs the sync statements for role navigation grants. Grants are only inserted, never updated, so
 * there is no timestamp comparison and no Adopt flag.
 */
#include "core/database/models/sync_kinds/role_nav_access.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<RoleNavAccess>> ListRoleNavAccessChangedSince(Dbtx& db,
                                                                 const ChangedSinceParams& params) {
  return QueryMany<RoleNavAccess>(db, kListRoleNavAccessChangedSince, params);
}

// The no-rows error means the grant already exists, so a caller should treat it as a normal
// outcome.
Result<RoleNavAccess> ApplySyncedRoleNavAccess(Dbtx& db,
                                               const ApplySyncedRoleNavAccessParams& params) {
  return QueryOne<RoleNavAccess>(db, kApplySyncedRoleNavAccess, params);
}

// Can find nothing even after an apply reported the grant as present, because the stored grant may
// carry another uuid for the same role and key.
Result<RoleNavAccess> GetRoleNavAccessByUUID(Dbtx& db, std::string_view uuid) {
  return QueryOne<RoleNavAccess>(db, kGetRoleNavAccessByUUID, uuid);
}

void AppendSyncRoleNavAccessStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<RoleNavAccess, ChangedSinceParams>(kListRoleNavAccessChangedSince,
                                                            StatementKind::kMany));
  out.push_back(Describe<RoleNavAccess, ApplySyncedRoleNavAccessParams>(kApplySyncedRoleNavAccess,
                                                                        StatementKind::kOne));
  out.push_back(Describe<RoleNavAccess, std::string>(kGetRoleNavAccessByUUID, StatementKind::kOne));
}

}  // namespace norvessa::models
