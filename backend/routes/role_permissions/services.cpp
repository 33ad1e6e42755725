#include "routes/role_permissions/services.h"

#include <algorithm>
#include <map>

#include "core/database/models/queries.h"
#include "modules/sync/deletions.h"

namespace norvessa::routes::role_permissions {
namespace {

template <class T>
APIResponse<T> Failure(std::string message, const Error& error) {
  return APIResponse<T>(false, std::move(message), T{}, error.message);
}

}  // namespace

APIResponse<ListRoleNavAccessResponse> RoleAccessService::ListNavAccess() {
  using R = ListRoleNavAccessResponse;
  models::Queries q(*pool_);
  auto roles = q.ListRoles();
  if (!roles) return Failure<R>("Failed to list roles", roles.error());
  auto grants = q.ListRoleNavAccess();
  if (!grants) return Failure<R>("Failed to list role access", grants.error());

  std::map<std::string, std::vector<std::string>, std::less<>> by_role;
  for (auto& g : *grants) by_role[g.RoleName].push_back(std::move(g.NavKey));
  R out;
  for (const auto& role : *roles) {
    RoleNavAccess entry{role.Name, std::nullopt};
    if (auto it = by_role.find(role.Name); it != by_role.end()) entry.nav_keys = it->second;
    out.roles.push_back(std::move(entry));
  }
  return APIResponse<R>(true, "Role access retrieved successfully", std::move(out), "");
}

APIResponse<RoleNavAccess> RoleAccessService::SetNavAccess(const SetRoleNavAccessRequest& request) {
  using R = RoleNavAccess;
  models::Queries pool_q(*pool_);
  auto role = pool_q.GetRoleByName(request.role_name);
  if (!role) return Failure<R>("Failed to load the role", role.error());

  std::vector<std::string> kept;
  for (const auto& key : request.nav_keys) {
    if (std::find(kNavKeys.begin(), kNavKeys.end(), key) != kNavKeys.end()) kept.push_back(key);
  }

  auto tx = pool_->BeginImmediate();
  if (!tx) return Failure<R>("Failed to start the update", tx.error());
  models::Queries q(*tx);
  // A key the role keeps keeps its grant. Its uuid is the same on every station, so
  // removing and adding it again would send a removal that the other stations carry out
  // on their own copy, while the grant's copy, present in the cloud already, never comes
  // back to them.
  auto replace = [&]() -> Status {
    NV_ASSIGN_OR_RETURN(auto held, q.ListRoleNavAccessByRole(role->ID));
    for (const auto& grant : held) {
      if (std::find(kept.begin(), kept.end(), grant.NavKey) != kept.end()) continue;
      NV_RETURN_IF_ERROR(q.DeleteRoleNavAccessKey({role->ID, grant.NavKey}));
      if (grant.Uuid) NV_RETURN_IF_ERROR(sync::RecordDeletion(q, "role_nav_access", *grant.Uuid));
    }
    for (const auto& key : kept) {
      NV_RETURN_IF_ERROR(
          q.AddRoleNavAccess({models::RoleNavAccessUUID(role->Name, key), role->ID, key}));
    }
    return Ok();
  };
  if (auto st = replace(); !st) return Failure<R>("Failed to update role access", st.error());
  if (auto st = tx->Commit(); !st) return Failure<R>("Failed to save role access", st.error());
  return APIResponse<R>(true, "Role access updated successfully", R{role->Name, std::move(kept)},
                        "");
}

RoleAccessService NewRoleAccessService(database::Pool& pool) { return RoleAccessService(pool); }

}  // namespace norvessa::routes::role_permissions
