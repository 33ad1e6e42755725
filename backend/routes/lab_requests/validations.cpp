/*
 * Builds the rule tables for creating a request, saving a result and voiding a request. Each
 * function returns a reference to its own constant table, which callers hand to the validator with
 * the decoded body's map.
 */
#include "routes/lab_requests/validations.h"

#include <string>
#include <utility>

namespace norvessa::routes::lab_requests {

namespace {

using validator::IsNotEmpty;
using validator::IsUUID;
using validator::MaxLength;
using validator::Optional;
using validator::Required;
using validator::Rules;
using validator::Trim;

}  // namespace

const Rules& CreateLabRequestRules() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid. Checks run in order: three spaces trim to an empty text and fail as a missing
  // patient before the UUID check is reached.
  static const Rules kRules = {
      Required(
          "patientUuid", {Trim},
          {{IsNotEmpty, "The patient is required"}, {IsUUID, "Patient UUID must be a valid UUID"}}),
      Optional("consultationUuid", {Trim}, {{IsUUID, "Consultation UUID must be a valid UUID"}}),
      Optional("appointmentUuid", {Trim}, {{IsUUID, "Appointment UUID must be a valid UUID"}}),
      Optional("practitionerUuid", {Trim}, {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      Optional("clinicalInfo", {Trim},
               {{MaxLength(1000), "Clinical info must be at most 1000 characters"}}),
  };
  return kRules;
}

const Rules& UpdateLabRequestItemResultRules() {
  // Neither result field is required, so a body with just the item's UUID passes.
  static const Rules kRules = {
      Required("uuid", {Trim},
               {{IsNotEmpty, "Lab request item UUID is required"},
                {IsUUID, "Lab request item UUID must be a valid UUID"}}),
      Optional("resultText", {Trim}, {{MaxLength(5000), "Result must be at most 5000 characters"}}),
      Optional("resultUploadUuid", {Trim}, {{IsUUID, "Result upload UUID must be a valid UUID"}}),
  };
  return kRules;
}

const Rules& VoidLabRequestRules() {
  static const Rules kRules = {
      Required("uuid", {Trim},
               {{IsNotEmpty, "Lab request UUID is required"},
                {IsUUID, "Lab request UUID must be a valid UUID"}}),
      Optional("reason", {Trim}, {{MaxLength(500), "Reason must be at most 500 characters"}}),
  };
  return kRules;
}

}  // namespace norvessa::routes::lab_requests
