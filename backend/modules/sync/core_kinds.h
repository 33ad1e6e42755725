#pragma once

// The clinic's core kinds: patients, appointments and consultations. Their conversions
// between local rows and wire records, their row applications, and the consultation's
// conflict flag, which marks the patient the consultation belongs to as well.

#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_core.h"
#include "modules/sync/wire/core_records.h"

namespace norvessa::sync {

wire::PatientRow patientToRow(const models::Patient& p);
wire::AppointmentRow appointmentToRow(const models::Appointment& a);
wire::ConsultationRow consultationToRow(const models::Consultation& c);

// The bookkeeping times brought to the stored form (a bad one: "invalid timestamp %q",
// `createdAt` first); every other time passed as received. `adopt` writes on an equal stamp.
Result<models::ApplySyncedPatientParams> rowToApplySyncedPatientParams(const wire::PatientRow& r,
                                                                      bool adopt = false);
Result<models::ApplySyncedAppointmentParams> rowToApplySyncedAppointmentParams(
    const wire::AppointmentRow& r, bool adopt = false);
Result<models::ApplySyncedConsultationParams> rowToApplySyncedConsultationParams(
    const wire::ConsultationRow& r, bool adopt = false);

// True when written, false when the local copy was kept; an error when the conversion or
// the store refused the record (nothing written then).
Result<bool> applySyncedPatientRow(models::Queries& q, const wire::PatientRow& r,
                                   bool adopt = false);
Result<bool> applySyncedAppointmentRow(models::Queries& q, const wire::AppointmentRow& r,
                                       bool adopt = false);
Result<bool> applySyncedConsultationRow(models::Queries& q, const wire::ConsultationRow& r,
                                        bool adopt = false);

// The consultation's flag, then its patient's; the first error stops.
Status flagConsultationConflict(models::Queries& q, std::string_view consultation_uuid,
                                std::string_view patient_uuid);

}  // namespace norvessa::sync
