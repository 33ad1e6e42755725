#include "routes/prescriptions/validations.h"

namespace norvessa::routes::prescriptions {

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

}  // namespace

const Rules& CreatePrescriptionRules() {
  static const Rules kRules = {
      Required("consultationUuid", {Trim},
               {{IsNotEmpty, "The consultation is required"},
                {IsUUID, "Consultation UUID must be a valid UUID"}}),
      Required("patientUuid", {Trim},
               {{IsNotEmpty, "The patient is required"},
                {IsUUID, "Patient UUID must be a valid UUID"}}),
      Optional("practitionerUuid", {Trim}, {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      Optional("duplicatedFromUuid", {Trim},
               {{IsUUID, "Duplicated-from UUID must be a valid UUID"}}),
      Optional("place", {Trim}, {{MaxLength(200), "Place must be at most 200 characters"}}),
      Optional("prescribedAt", {Trim}, {{IsDate, "Prescribed date must be a valid date"}}),
      Optional("overallDuration", {Trim},
               {{MaxLength(100), "Overall duration must be at most 100 characters"}}),
      Optional("diagnosis", {Trim},
               {{MaxLength(2000), "Diagnosis must be at most 2000 characters"}}),
      Optional("notes", {Trim}, {{MaxLength(2000), "Notes must be at most 2000 characters"}}),
      Optional("weight", {Trim}, {{MaxLength(20), "Weight must be at most 20 characters"}}),
      Optional("height", {Trim}, {{MaxLength(20), "Height must be at most 20 characters"}}),
  };
  return kRules;
}

const Rules& VoidPrescriptionRules() {
  static const Rules kRules = {
      Required("uuid", {Trim},
               {{IsNotEmpty, "The prescription is required"},
                {IsUUID, "UUID must be a valid UUID"}}),
      Optional("reason", {Trim}, {{MaxLength(500), "Reason must be at most 500 characters"}}),
  };
  return kRules;
}

const Rules& ToggleDrugFavoriteRules() {
  static const Rules kRules = {
      Optional("practitionerUuid", {Trim}, {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      Required("drugUuid", {Trim},
               {{IsNotEmpty, "The drug is required"}, {IsUUID, "Drug UUID must be a valid UUID"}}),
      Optional("favorite", {}, {{IsBool, "favorite must be a boolean"}}),
  };
  return kRules;
}

}  // namespace norvessa::routes::prescriptions
