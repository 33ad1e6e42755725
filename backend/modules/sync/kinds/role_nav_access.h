#pragma once

// The role navigation grants kind: one navigation key open to one role, append-only, the
// role travelling by name. Every grant's uuid is made from its role's name and key, so the
// grants each station seeded are one record; a pulled grant present already, under its
// uuid or under another for the same role and key, stays as it is and nothing is logged.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/role_nav_access.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/role_nav_access.h"

namespace norvessa::sync {

namespace kinds {
struct RoleNavAccess;
}

// The two conversions; the role's name is the caller's, read by the row's role id.
wire::RoleNavAccessRow roleNavAccessToRow(const models::RoleNavAccess& row,
                                          const std::string& role_name);
Result<models::ApplySyncedRoleNavAccessParams> rowToApplySyncedRoleNavAccessParams(
    models::Queries& q, const wire::RoleNavAccessRow& row);

template <>
struct KindTraits<kinds::RoleNavAccess> {
  using Row = models::RoleNavAccess;
  using Wire = wire::RoleNavAccessRow;
  using Params = models::ApplySyncedRoleNavAccessParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("roleNavAccess");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log role nav access conflict {}: {}",
      "",
      "sync: failed to adopt server role nav access {} after rejection: {}",
      "sync: failed to apply pulled role nav access {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The role navigation grants member's row application.
Result<Applied> applySyncedRoleNavAccessRow(models::Queries& q, const wire::RoleNavAccessRow& row,
                                            bool adopt);

}  // namespace norvessa::sync
