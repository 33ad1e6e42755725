/*
 * Builds the rule tables that appointment request bodies are checked against, and rewrites
 * list-checked values into their stored form. Each table is a static local, built on the first
 * call and handed out by reference from then on. The transforms in a rule act on the map given to
 * the validator, not on the decoded request, so a caller validates first and then calls
 * NormalizeListedValues on the request itself.
 */
#include "routes/appointments/validations.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvessa::routes::appointments {

namespace {

using validator::IsBool;
using validator::IsIn;
using validator::IsNotEmpty;
using validator::IsNumber;
using validator::IsUUID;
using validator::MaxLength;
using validator::Rules;
using validator::ToLower;
using validator::Trim;
using validator::ValidationOption;

// Takes the transforms before the checks, in the order they matter: " Consultation " has to be
// trimmed and lower-cased before the list check can match it. The key must equal the field's JSON
// name, since it also appears in the generic "is required" message.
ValidationOption AppointmentRule(std::string key, bool optional,
                                 std::vector<validator::Transformer> transforms,
                                 std::vector<validator::Validator> checks) {
  return {.Key = std::move(key),
          .IsOptional = optional,
          .Validators = std::move(checks),
          .Transformers = std::move(transforms)};
}

constexpr bool kOptional = true;
constexpr bool kRequired = false;

// Reuses the transformers of the rules, so the stored text cannot differ from the text that was
// checked. They work on Json, hence the wrapping and unwrapping: " Follow_Up " becomes
// "follow_up".
std::string LowerTrimmed(const std::string& value) {
  return ToLower(Trim(Json(value))).get<std::string>();
}

}  // namespace

const Rules& UpsertAppointmentRules() {
  // The order of checks decides which message is given. A patientUuid of three spaces is trimmed
  // to nothing and stops at IsNotEmpty with "Patient is required", before IsUUID can call it
  // malformed. arrived has no transforms because it is a boolean, not text.
  static const Rules kRules = {
      AppointmentRule("uuid", kOptional, {Trim}, {{IsUUID, "UUID must be a valid UUID"}}),
      AppointmentRule(
          "patientUuid", kRequired, {Trim},
          {{IsNotEmpty, "Patient is required"}, {IsUUID, "Patient UUID must be a valid UUID"}}),
      AppointmentRule("practitionerUuid", kOptional, {Trim},
                      {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      AppointmentRule("scheduledAt", kOptional, {Trim},
                      {{MaxLength(40), "Scheduled time must be at most 40 characters"}}),
      AppointmentRule(
          "visitType", kOptional, {Trim, ToLower},
          {{IsIn({"consultation", "follow_up", "procedure", "vaccination", "certificate", "other"}),
            "Visit type must be consultation, follow_up, procedure, vaccination, "
            "certificate or other"}}),
      AppointmentRule("notes", kOptional, {Trim},
                      {{MaxLength(2000), "Notes must be at most 2000 characters"}}),
      AppointmentRule("arrived", kOptional, {}, {{IsBool, "arrived must be a boolean"}}),
  };
  return kRules;
}

const Rules& SetAppointmentStatusRules() {
  // The list holds lower-case names only, so ToLower must stay in the transforms for "ARRIVED" to
  // be accepted. A status added here must also be added to the message below it.
  static const Rules kRules = {
      AppointmentRule("uuid", kRequired, {Trim},
                      {{IsNotEmpty, "Appointment UUID is required"},
                       {IsUUID, "Appointment UUID must be a valid UUID"}}),
      AppointmentRule(
          "status", kRequired, {Trim, ToLower},
          {{IsNotEmpty, "Status is required"},
           {IsIn({"scheduled", "arrived", "in_consultation", "done", "no_show", "cancelled"}),
            "Status must be scheduled, arrived, in_consultation, done, no_show or "
            "cancelled"}}),
      AppointmentRule("notes", kOptional, {Trim},
                      {{MaxLength(2000), "Notes must be at most 2000 characters"}}),
  };
  return kRules;
}

const Rules& CheckSlotRules() {
  // scheduledAt is required here, unlike in the upsert table. Its checks cover presence and
  // length, not the form of a time.
  static const Rules kRules = {
      AppointmentRule("scheduledAt", kRequired, {Trim},
                      {{IsNotEmpty, "Scheduled time is required"},
                       {MaxLength(40), "Scheduled time must be at most 40 characters"}}),
      AppointmentRule("practitionerUuid", kOptional, {Trim},
                      {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      AppointmentRule("excludeUuid", kOptional, {Trim},
                      {{IsUUID, "Excluded UUID must be a valid UUID"}}),
      AppointmentRule("previewLimit", kOptional, {},
                      {{IsNumber, "Preview limit must be a number"}}),
  };
  return kRules;
}

void NormalizeListedValues(UpsertAppointmentRequest& request) {
  // The optional is tested before it is read. An absent or empty visit type is left as it is, so
  // "not given" stays distinct from a value.
  if (request.visit_type && !request.visit_type->empty()) {
    request.visit_type = LowerTrimmed(*request.visit_type);
  }
}

void NormalizeListedValues(SetAppointmentStatusRequest& request) {
  if (!request.status.empty()) request.status = LowerTrimmed(request.status);
}

}  // namespace norvessa::routes::appointments
