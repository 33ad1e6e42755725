#pragma once

// The staff schedules kind: employees' weekly slots, newer wins, conflicts logged with the
// losing copy alone and no flag.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/staff_schedules.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/staff_schedules.h"

namespace norvessa::sync {

wire::StaffScheduleRow staffScheduleToRow(const models::StaffSchedule& row);
// The bookkeeping times brought to the stored form; the slot's times as received.
Result<models::ApplySyncedStaffScheduleParams> rowToApplySyncedStaffScheduleParams(
    const wire::StaffScheduleRow& r);

namespace kinds {
struct StaffSchedules;
}

template <>
struct KindTraits<kinds::StaffSchedules> {
  using Row = models::StaffSchedule;
  using Wire = wire::StaffScheduleRow;
  using Params = models::ApplySyncedStaffScheduleParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("staffSchedules");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log staff schedule conflict {}: {}",
      "",
      "sync: failed to adopt server staff schedule {} after rejection: {}",
      "sync: failed to apply pulled staff schedule {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The staff schedule member's row application.
Result<Applied> applySyncedStaffScheduleRow(models::Queries& q, const wire::StaffScheduleRow& row,
                                            bool adopt);

}  // namespace norvessa::sync
