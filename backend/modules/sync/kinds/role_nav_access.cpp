/*
 * Carries role navigation grants between stations, replacing the local role id with the role's
 * name on the way out and turning the name back into an id on the way in. Both directions
 * therefore query the roles, and a grant can be written only where its role exists. A grant has no
 * update time here: its creation time is also its place in the feed.
 */
#include "modules/sync/kinds/role_nav_access.h"

#include <fmt/format.h>

#include <utility>

#include "core/helpers/quote.h"
#include "core/helpers/timestamps.h"

namespace norvessa::sync {

using RoleNavAccessTraits = KindTraits<kinds::RoleNavAccess>;

wire::RoleNavAccessRow roleNavAccessToRow(const models::RoleNavAccess& l,
                                          const std::string& role_name) {
  wire::RoleNavAccessRow r;
  // The uuid column is nullable; a null one becomes an empty id, and Sent uses the same fallback
  // so that both name the row alike.
  r.id = l.Uuid.value_or("");
  r.roleName = role_name;
  r.navKey = l.NavKey;
  r.createdAt = l.CreatedAt;
  return r;
}

Result<models::ApplySyncedRoleNavAccessParams> rowToApplySyncedRoleNavAccessParams(
    models::Queries& q, const wire::RoleNavAccessRow& r) {
  // The role is resolved before the time is checked, so a record with an unknown role and a bad
  // time reports the role.
  auto role = q.GetRoleByName(r.roleName);
  if (!role) {
    // A role this station lacks holds the grant; it is no "local copy is newer".
    Error e = Wrap(fmt::format("resolving role {}", helpers::Quote(r.roleName)), role.error());
    // Only the no-rows kind is replaced; the message still names the role, and other failures keep
    // the kind they came with.
    if (IsNoRows(e)) e.kind = ErrorKind::kNotFound;
    return Fail(std::move(e));
  }
  models::ApplySyncedRoleNavAccessParams p;
  NV_ASSIGN_OR_RETURN(p.CreatedAt, helpers::NormalizeISOTimestamp(r.createdAt));
  p.Uuid = r.id;
  p.RoleID = role->ID;
  p.NavKey = r.navKey;
  return p;
}

Result<std::vector<models::RoleNavAccess>> RoleNavAccessTraits::Feed(models::Queries& q,
                                                                     const PushCursor& after,
                                                                     std::int64_t limit) {
  return models::ListRoleNavAccessChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow RoleNavAccessTraits::Sent(const models::RoleNavAccess& row) {
  // CreatedAt stands where the kinds that can be edited put UpdatedAt, and must match the time
  // Feed pages by.
  return SentRow{row.Uuid.value_or(""), row.CreatedAt, row.ID};
}

Result<wire::RoleNavAccessRow> RoleNavAccessTraits::ToWire(models::Queries& q,
                                                           const models::RoleNavAccess& row) {
  auto role = q.GetRoleByID(row.RoleID);
  if (!role) {
    // The role id means nothing elsewhere, so the error names the grant by its uuid.
    return Fail(
        Wrap(fmt::format("resolving role for nav access {}", row.Uuid.value_or("")), role.error()));
  }
  return roleNavAccessToRow(row, role->Name);
}

Result<models::ApplySyncedRoleNavAccessParams> RoleNavAccessTraits::FromWire(
    models::Queries& q, const wire::RoleNavAccessRow& record) {
  return rowToApplySyncedRoleNavAccessParams(q, record);
}

Status RoleNavAccessTraits::Write(models::Queries& q,
                                  const models::ApplySyncedRoleNavAccessParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedRoleNavAccess(q.db(), params));
  return Ok();
}

Result<models::RoleNavAccess> RoleNavAccessTraits::ReadLocal(models::Queries& q,
                                                             const wire::RoleNavAccessRow& record) {
  return models::GetRoleNavAccessByUUID(q.db(), record.id);
}

Result<Applied> applySyncedRoleNavAccessRow(models::Queries& q, const wire::RoleNavAccessRow& row,
                                            bool adopt) {
  return Family<kinds::RoleNavAccess>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
