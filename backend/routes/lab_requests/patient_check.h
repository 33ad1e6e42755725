#pragma once

// The visit a record names must be the record's patient's: a consultation or appointment
// of another patient would put the record (and, for a visit, its billing) on the wrong
// person. A consultation or appointment that is not found is left to the schema's own
// reference checks.

#include <optional>
#include <string>
#include <string_view>

#include "core/database/models/queries.h"

namespace norvessa::routes::lab_requests {

struct PatientMismatch {
  std::string message;
  std::string error;
};

// Empty when every given (non-empty) consultation and appointment belongs to `patient_uuid`
// or is not found; else the refusal ("The consultation belongs to another patient" /
// "consultation belongs to another patient", or the same for the appointment). A read that
// fails for another reason is a refusal with that read's text.
std::optional<PatientMismatch> CheckVisitBelongsToPatient(
    models::Queries& q, std::string_view patient_uuid,
    const std::optional<std::string>& consultation_uuid,
    const std::optional<std::string>& appointment_uuid);

}  // namespace norvessa::routes::lab_requests
