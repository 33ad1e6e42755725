/*
 * Defines the JSON records that the waiting-list routes take in and send back. Each struct lists
 * its members a second time in NV_JSON_FIELDS, which ties the C++ name to the camelCase key on the
 * wire, so adding a field takes an edit in both places. A request is decoded into its record,
 * checked by the rule table of the same name in validations.h, and then brought into stored form
 * by NormalizeListedValues. Responses build on WaitlistEntry, which travels alone, in a list with
 * its counters, or beside the appointment made from it.
 */
#pragma once

// Request and response records of the waiting list. Optional response fields are left out of
// the JSON when absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"

namespace norvessa::routes::waitlist {

// These four words are also spelled out as literals in SetWaitlistStatusRules, so a new status has
// to be added in both places before a request may carry it.
inline constexpr const char* kStatusWaiting = "waiting";
inline constexpr const char* kStatusContacted = "contacted";
inline constexpr const char* kStatusScheduled = "scheduled";
inline constexpr const char* kStatusCancelled = "cancelled";
// One value each out of a longer list: the rule tables also accept "urgent" and "soon" as
// priorities, five more visit types, and "morning" and "afternoon" as periods.
inline constexpr const char* kPriorityRoutine = "routine";
inline constexpr const char* kVisitConsultation = "consultation";
inline constexpr const char* kPeriodAny = "any";

// Beside the entry's own values, the record carries the name, phone and photo of the patient and
// the name and specialty of the practitioner, so one response is enough to show a row.
struct WaitlistEntry {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string patient_uuid = {};
  // An entry need not name a practitioner; without one this key is missing from the JSON, not null
  // or empty.
  std::optional<std::string> practitioner_uuid = {};
  std::string priority = {};
  std::string status = {};
  std::string visit_type = {};
  std::optional<std::string> reason = {};
  // The two ends of the wanted date range are independent: either may be missing. The request
  // rules accept a plain day such as "2026-03-01" and refuse one with a time.
  std::optional<std::string> preferred_from = {};
  std::optional<std::string> preferred_to = {};
  std::string preferred_period = {};
  std::optional<std::string> last_contacted_at = {};
  // A plain number, so 0 is still written, while last_contacted_at beside it disappears from the
  // JSON when it is absent.
  std::int64_t contact_attempts = 0;
  std::optional<std::string> appointment_uuid = {};
  std::optional<std::string> appointment_scheduled_at = {};
  std::optional<std::string> notes = {};
  std::string created_at = {};
  std::string updated_at = {};
  std::string patient_name = {};
  std::optional<std::string> patient_phone = {};
  std::optional<std::string> patient_photo_filename = {};
  std::optional<std::string> practitioner_name = {};
  std::optional<std::string> practitioner_specialty = {};
  std::int64_t days_waiting = 0;
  // The quoted key is the contract with the client and the second argument is the member. Each
  // std::optional member here uses NV_FIELD_OMITEMPTY and each plain one NV_FIELD; a new optional
  // field needs the same choice to be left out when absent.
  NV_JSON_FIELDS(WaitlistEntry, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD_OMITEMPTY("practitionerUuid", practitioner_uuid),
                 NV_FIELD("priority", priority), NV_FIELD("status", status),
                 NV_FIELD("visitType", visit_type), NV_FIELD_OMITEMPTY("reason", reason),
                 NV_FIELD_OMITEMPTY("preferredFrom", preferred_from),
                 NV_FIELD_OMITEMPTY("preferredTo", preferred_to),
                 NV_FIELD("preferredPeriod", preferred_period),
                 NV_FIELD_OMITEMPTY("lastContactedAt", last_contacted_at),
                 NV_FIELD("contactAttempts", contact_attempts),
                 NV_FIELD_OMITEMPTY("appointmentUuid", appointment_uuid),
                 NV_FIELD_OMITEMPTY("appointmentScheduledAt", appointment_scheduled_at),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at), NV_FIELD("patientName", patient_name),
                 NV_FIELD_OMITEMPTY("patientPhone", patient_phone),
                 NV_FIELD_OMITEMPTY("patientPhotoFilename", patient_photo_filename),
                 NV_FIELD_OMITEMPTY("practitionerName", practitioner_name),
                 NV_FIELD_OMITEMPTY("practitionerSpecialty", practitioner_specialty),
                 NV_FIELD("daysWaiting", days_waiting))
};

// An optional field that is absent keeps the stored value (or takes the default on creation);
// one that is present, even as an empty text, is stored as sent.
struct UpsertWaitlistRequest {
  // The rules let a body pass without it; when it is sent it must be a valid UUID.
  std::optional<std::string> uuid = {};
  // The one field UpsertWaitlistRules requires, which is why it is a plain text and the others are
  // optional.
  std::string patient_uuid = {};
  std::optional<std::string> practitioner_uuid = {};
  std::optional<std::string> priority = {};
  std::optional<std::string> visit_type = {};
  std::optional<std::string> reason = {};
  std::optional<std::string> preferred_from = {};
  std::optional<std::string> preferred_to = {};
  std::optional<std::string> preferred_period = {};
  std::optional<std::string> notes = {};
  // The rule table finds values by these keys in a map built from the record. A key renamed here
  // must be renamed in UpsertWaitlistRules too, or its rule no longer meets the value.
  NV_JSON_FIELDS(UpsertWaitlistRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("practitionerUuid", practitioner_uuid), NV_FIELD("priority", priority),
                 NV_FIELD("visitType", visit_type), NV_FIELD("reason", reason),
                 NV_FIELD("preferredFrom", preferred_from), NV_FIELD("preferredTo", preferred_to),
                 NV_FIELD("preferredPeriod", preferred_period), NV_FIELD("notes", notes))
};

// Both plain fields are required. A body without "status" still decodes, leaving an empty text,
// and it is the rule check that then refuses it with "status is required".
struct SetWaitlistStatusRequest {
  std::string uuid = {};
  std::string status = {};
  std::optional<std::string> notes = {};
  NV_JSON_FIELDS(SetWaitlistStatusRequest, NV_FIELD("uuid", uuid), NV_FIELD("status", status),
                 NV_FIELD("notes", notes))
};

struct ScheduleFromWaitlistRequest {
  std::string uuid = {};
  // Checked for being filled in and for at most 40 characters after trimming; the rule table does
  // not parse it as a date.
  std::string scheduled_at = {};
  std::optional<std::string> practitioner_uuid = {};
  std::optional<std::string> visit_type = {};
  std::optional<std::string> notes = {};
  NV_JSON_FIELDS(ScheduleFromWaitlistRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("scheduledAt", scheduled_at),
                 NV_FIELD("practitionerUuid", practitioner_uuid), NV_FIELD("visitType", visit_type),
                 NV_FIELD("notes", notes))
};

// An empty text, false and 0 switch a filter off.
struct ListWaitlistRequest {
  // Plain texts are enough here, since an empty one already means "no filter" and nothing has to
  // tell absent from empty.
  std::string patient_uuid = {};
  std::string practitioner_uuid = {};
  std::string status = {};
  std::string priority = {};
  std::string visit_type = {};
  std::string search = {};
  bool open_only = false;
  std::int64_t limit = 0;
  NV_JSON_FIELDS(ListWaitlistRequest, NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("practitionerUuid", practitioner_uuid), NV_FIELD("status", status),
                 NV_FIELD("priority", priority), NV_FIELD("visitType", visit_type),
                 NV_FIELD("search", search), NV_FIELD("openOnly", open_only),
                 NV_FIELD("limit", limit))
};

// All counters start at 0 and are written with plain NV_FIELD, so an empty waiting list still
// gives a complete object.
struct WaitlistStats {
  std::int64_t total = 0;
  std::int64_t waiting = 0;
  std::int64_t contacted = 0;
  std::int64_t scheduled = 0;
  std::int64_t cancelled = 0;
  std::int64_t urgent_open = 0;
  std::int64_t longest_wait_days = 0;
  NV_JSON_FIELDS(WaitlistStats, NV_FIELD("total", total), NV_FIELD("waiting", waiting),
                 NV_FIELD("contacted", contacted), NV_FIELD("scheduled", scheduled),
                 NV_FIELD("cancelled", cancelled), NV_FIELD("urgentOpen", urgent_open),
                 NV_FIELD("longestWaitDays", longest_wait_days))
};

struct WaitlistBoard {
  std::vector<WaitlistEntry> entries = {};
  WaitlistStats stats = {};
  NV_JSON_FIELDS(WaitlistBoard, NV_FIELD("entries", entries), NV_FIELD("stats", stats))
};

// The appointment's UUID and time stand here as plain fields that are always written, while the
// same details inside the entry are optional and may be left out.
struct ScheduledFromWaitlist {
  WaitlistEntry entry = {};
  std::string appointment_uuid = {};
  std::string scheduled_at = {};
  NV_JSON_FIELDS(ScheduledFromWaitlist, NV_FIELD("entry", entry),
                 NV_FIELD("appointmentUuid", appointment_uuid),
                 NV_FIELD("scheduledAt", scheduled_at))
};

}  // namespace norvessa::routes::waitlist
