#pragma once

// The appointments kind: its two conversions and its row application.

#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/appointments.h"
#include "modules/sync/wire/appointments.h"

namespace norvessa::sync {

wire::AppointmentRow appointmentToRow(const models::Appointment& row);
// The bookkeeping times brought to the stored form, every other time as received.
Result<models::ApplySyncedAppointmentParams> rowToApplySyncedAppointmentParams(
    const wire::AppointmentRow& r, bool adopt = false);
// True when written, false when the local copy was kept; an error when the conversion or
// the store refused the record (nothing written then). `adopt` writes on an equal time.
Result<bool> applySyncedAppointmentRow(models::Queries& q, const wire::AppointmentRow& r,
                                       bool adopt = false);

}  // namespace norvessa::sync
