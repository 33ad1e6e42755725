#pragma once

// The appointments kind: its two conversions, its traits and its row application.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/appointments.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/appointments.h"

namespace norvessa::sync {

wire::AppointmentRow appointmentToRow(const models::Appointment& row);
// The bookkeeping times brought to the stored form, every other time as received.
Result<models::ApplySyncedAppointmentParams> rowToApplySyncedAppointmentParams(
    const wire::AppointmentRow& r);

namespace kinds {
struct Appointments;
}

// Conflicts keep both copies and raise the appointment's own flag.
template <>
struct KindTraits<kinds::Appointments> {
  using Row = models::Appointment;
  using Wire = wire::AppointmentRow;
  using Params = models::ApplySyncedAppointmentParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("appointments");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kSnapshotsAndFlags;
  static constexpr KindTexts kTexts{
      "sync: failed to log appointment conflict {}: {}",
      "sync: failed to flag appointment conflict {}: {}",
      "sync: failed to adopt server appointment {} after rejection: {}",
      "sync: failed to apply pulled appointment {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
  static Status Flag(models::Queries& q, const Wire& record);
};

// Written or not written; an error when the conversion or the store refused the record
// (nothing written then). `adopt` writes on an equal time too.
Result<Applied> applySyncedAppointmentRow(models::Queries& q, const wire::AppointmentRow& row,
                                          bool adopt);

}  // namespace norvessa::sync
