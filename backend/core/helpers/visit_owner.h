#pragma once

// Whether the visit a clinical record names belongs to the record's patient. A
// prescription, a laboratory request or a document filed under another patient's
// consultation or appointment would show in that patient's visit history, so every such
// save refuses it inside its write transaction, before anything is written.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"

namespace norvessa::helpers {

// The refusal's two texts, for the caller's failure envelope.
struct VisitOwnerMismatch {
  std::string message;  // "The consultation belongs to another patient", or "The appointment ..."
  std::string error;    // "consultation belongs to another patient", or "appointment ..."
};

// Empty when each visit named (a non-empty uuid) belongs to `patient_uuid`; else the first
// mismatch, the consultation before the appointment. A visit that is not found (absent or
// soft-deleted) is not compared: the write's own reference to it decides. A failed read is
// the error.
Result<std::optional<VisitOwnerMismatch>> CheckVisitBelongsToPatient(
    models::Queries& queries, std::string_view patient_uuid, std::string_view consultation_uuid,
    std::string_view appointment_uuid = {});

}  // namespace norvessa::helpers
