/*
 * Holds the checks that a consultation save must pass, and the clean-up of its two dates
 * afterwards. The rules run on a JSON body built from the request, so their trimming does not
 * reach the request struct. NormalizeCheckedDates therefore trims the dates once more in the
 * struct itself, and has to run after the rules accepted the body.
 */
#include "routes/consultations/validations.h"

#include <optional>
#include <string>

namespace norvessa::routes::consultations {

namespace {

using validator::IsBool;
using validator::IsDate;
using validator::IsNotEmpty;
using validator::IsUUID;
using validator::MaxLength;
using validator::Optional;
using validator::Required;
using validator::Rules;
using validator::Trim;

// Trim is the sanitizer of the rule table and works on Json, hence the wrapping and unwrapping.
// Using the same function keeps the stored date equal to the text IsDate accepted: " 2026-03-04"
// becomes "2026-03-04".
void TrimDate(std::optional<std::string>& value) {
  // An absent date must not be dereferenced and stays absent; an empty one stays empty.
  if (!value || value->empty()) return;
  *value = Trim(Json(*value)).get<std::string>();
}

}  // namespace

// Built on the first call and shared from then on; callers hold a reference, not a copy.
const Rules& UpsertConsultationRules() {
  // Checks of a field run in the listed order on the trimmed value, and the first failure gives
  // the message. A weight of 18 digits with two blanks on each side is 22 characters as sent but
  // passes the limit of 20.
  static const Rules kRules = {
      Optional("uuid", {Trim}, {{IsUUID, "UUID must be a valid UUID"}}),
      Required("patientUuid", {Trim},
               {{IsNotEmpty, "Patient is required"},
                {IsUUID, "Patient UUID must be a valid UUID"}}),
      Optional("appointmentUuid", {Trim}, {{IsUUID, "Appointment UUID must be a valid UUID"}}),
      Optional("practitionerUuid", {Trim},
               {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      Optional("consultationDate", {Trim},
               {{IsDate, "Consultation date must be a valid date"}}),
      Optional("followUpDate", {Trim}, {{IsDate, "Follow-up date must be a valid date"}}),
      Optional("weight", {Trim}, {{MaxLength(20), "Weight must be at most 20 characters"}}),
      Optional("height", {Trim}, {{MaxLength(20), "Height must be at most 20 characters"}}),
      Optional("bloodPressure", {Trim},
               {{MaxLength(20), "Blood pressure must be at most 20 characters"}}),
      Optional("temperature", {Trim},
               {{MaxLength(20), "Temperature must be at most 20 characters"}}),
      Optional("motif", {Trim}, {{MaxLength(1000), "Motif must be at most 1000 characters"}}),
      Optional("examNotes", {Trim},
               {{MaxLength(5000), "Examination notes must be at most 5000 characters"}}),
      Optional("diagnosis", {Trim},
               {{MaxLength(2000), "Diagnosis must be at most 2000 characters"}}),
      Optional("plan", {Trim}, {{MaxLength(5000), "Plan must be at most 5000 characters"}}),
      Optional("completeVisit", {}, {{IsBool, "completeVisit must be a boolean"}}),
  };
  return kRules;
}

void NormalizeCheckedDates(UpsertConsultationRequest& request) {
  TrimDate(request.consultation_date);
  TrimDate(request.follow_up_date);
}

}  // namespace norvessa::routes::consultations
