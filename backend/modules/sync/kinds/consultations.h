#pragma once

// The consultations kind: its two conversions and its row application.

#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/consultations.h"
#include "modules/sync/wire/consultations.h"

namespace norvessa::sync {

wire::ConsultationRow consultationToRow(const models::Consultation& row);
// The bookkeeping times brought to the stored form, every other time as received.
Result<models::ApplySyncedConsultationParams> rowToApplySyncedConsultationParams(
    const wire::ConsultationRow& r, bool adopt = false);
// True when written, false when the local copy was kept; an error when the conversion or
// the store refused the record (nothing written then). `adopt` writes on an equal time.
Result<bool> applySyncedConsultationRow(models::Queries& q, const wire::ConsultationRow& r,
                                        bool adopt = false);

// The consultation's flag, then its patient's; the first error stops.
Status flagConsultationConflict(models::Queries& q, std::string_view consultation_uuid,
                                std::string_view patient_uuid);

}  // namespace norvessa::sync
