#pragma once

// The patients kind: its two conversions and its row application.

#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/patients.h"
#include "modules/sync/wire/patients.h"

namespace norvessa::sync {

wire::PatientRow patientToRow(const models::Patient& row);
// The bookkeeping times brought to the stored form, every other time as received.
Result<models::ApplySyncedPatientParams> rowToApplySyncedPatientParams(const wire::PatientRow& r,
                                                                       bool adopt = false);
// True when written, false when the local copy was kept; an error when the conversion or
// the store refused the record (nothing written then). `adopt` writes on an equal time.
Result<bool> applySyncedPatientRow(models::Queries& q, const wire::PatientRow& r,
                                   bool adopt = false);

}  // namespace norvessa::sync
