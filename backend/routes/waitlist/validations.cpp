/*
 * Holds the checks for three waiting-list requests and the functions that rewrite their values
 * afterwards. Validation works on a body map made from the request, so the trimming and
 * lower-casing named in a table shape what the checks see and leave the request record alone.
 * NormalizeListedValues therefore repeats those steps on the record itself, and has to run after
 * the rules passed. A field whose cleaning steps change in a table needs the same change in its
 * normalizer.
 */
#include "routes/waitlist/validations.h"

#include <optional>
#include <string>

namespace norvessa::routes::waitlist {

namespace {

using validator::IsDate;
using validator::IsIn;
using validator::IsNotEmpty;
using validator::IsUUID;
using validator::MaxLength;
using validator::Optional;
using validator::Required;
using validator::Rules;
using validator::ToLower;
using validator::Trim;
using validator::Validator;

// Shared by the upsert and schedule tables, and repeated word for word in the tests. It names the
// same six types as the list below, so the two change together.
const char* const kVisitTypeMessage =
    "Visit type must be consultation, follow_up, procedure, vaccination, certificate or other";

Validator WaitlistVisitTypeCheck() {
  return {IsIn({"consultation", "follow_up", "procedure", "vaccination", "certificate", "other"}),
          kVisitTypeMessage};
}

// The tables trim notes before this check, so surrounding spaces do not count towards the 2000.
Validator WaitlistNotesCheck() {
  return {MaxLength(2000), "Notes must be at most 2000 characters"};
}

// Only a value the rules saw (present and not empty) takes the checked form.
void WaitlistLowerTrimmed(std::optional<std::string>& value) {
  // Absent stays absent and empty stays empty, because an upsert treats the first as "keep" and
  // the second as a value to store. The text is wrapped in Json because the validator's Trim and
  // ToLower are used on Json values.
  if (!value || value->empty()) return;
  *value = ToLower(Trim(Json(*value))).get<std::string>();
}

// Days are trimmed without lower-casing, matching the {Trim} step of their rules: " 2026-03-01 "
// becomes "2026-03-01".
void WaitlistTrimmedDay(std::optional<std::string>& value) {
  if (!value || value->empty()) return;
  *value = Trim(Json(*value)).get<std::string>();
}

}  // namespace

const Rules& UpsertWaitlistRules() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; C++ makes this first construction thread-safe.
  static const Rules kRules = {
      Optional("uuid", {Trim}, {{IsUUID, "UUID must be a valid UUID"}}),
      Required(
          "patientUuid", {Trim},
          {{IsNotEmpty, "Patient is required"}, {IsUUID, "Patient UUID must be a valid UUID"}}),
      Optional("practitionerUuid", {Trim}, {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      Optional("priority", {Trim, ToLower},
               {{IsIn({"urgent", "soon", "routine"}), "Priority must be urgent, soon or routine"}}),
      Optional("visitType", {Trim, ToLower}, {WaitlistVisitTypeCheck()}),
      Optional("reason", {Trim}, {{MaxLength(500), "Reason must be at most 500 characters"}}),
      Optional("preferredFrom", {Trim}, {{IsDate, "Earliest date must be a valid date"}}),
      Optional("preferredTo", {Trim}, {{IsDate, "Latest date must be a valid date"}}),
      Optional("preferredPeriod", {Trim, ToLower},
               {{IsIn({"any", "morning", "afternoon"}),
                 "Preferred period must be any, morning or afternoon"}}),
      Optional("notes", {Trim}, {WaitlistNotesCheck()}),
  };
  return kRules;
}

// The order of checks picks the message: " " is trimmed to nothing and stops at "Status is
// required" before the list check could answer. A missing status is refused earlier, by Required
// itself.
const Rules& SetWaitlistStatusRules() {
  static const Rules kRules = {
      Required("uuid", {Trim},
               {{IsNotEmpty, "Waitlist UUID is required"},
                {IsUUID, "Waitlist UUID must be a valid UUID"}}),
      Required("status", {Trim, ToLower},
               {{IsNotEmpty, "Status is required"},
                {IsIn({"waiting", "contacted", "scheduled", "cancelled"}),
                 "Status must be waiting, contacted, scheduled or cancelled"}}),
      Optional("notes", {Trim}, {WaitlistNotesCheck()}),
  };
  return kRules;
}

const Rules& ScheduleFromWaitlistRules() {
  static const Rules kRules = {
      Required("uuid", {Trim},
               {{IsNotEmpty, "Waitlist UUID is required"},
                {IsUUID, "Waitlist UUID must be a valid UUID"}}),
      Required("scheduledAt", {Trim},
               {{IsNotEmpty, "A date and time is required"},
                {MaxLength(40), "Scheduled time must be at most 40 characters"}}),
      Optional("practitionerUuid", {Trim}, {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      Optional("visitType", {Trim, ToLower}, {WaitlistVisitTypeCheck()}),
      Optional("notes", {Trim}, {WaitlistNotesCheck()}),
  };
  return kRules;
}

// Reason and notes are free text and keep the spaces they were sent with, although the rules
// measured them trimmed.
void NormalizeListedValues(UpsertWaitlistRequest& request) {
  WaitlistLowerTrimmed(request.priority);
  WaitlistLowerTrimmed(request.visit_type);
  WaitlistLowerTrimmed(request.preferred_period);
  WaitlistTrimmedDay(request.preferred_from);
  WaitlistTrimmedDay(request.preferred_to);
}

void NormalizeListedValues(SetWaitlistStatusRequest& request) {
  // Status is a plain text, so the optional helper does not fit; the guard leaves an empty one as
  // it is.
  if (!request.status.empty()) {
    request.status = ToLower(Trim(Json(request.status))).get<std::string>();
  }
}

void NormalizeListedValues(ScheduleFromWaitlistRequest& request) {
  WaitlistLowerTrimmed(request.visit_type);
}

}  // namespace norvessa::routes::waitlist
