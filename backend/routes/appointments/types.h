/*
 * Defines the status texts and the plain structs that carry visits between JSON and the
 * appointment service. Each struct maps its members to camelCase keys through NV_JSON_FIELDS, and
 * a member missing from that list has no key. Appointment is the common result: saves, moves and
 * lists return it, and the day board, the called patient and the slot check embed it. The structs
 * check nothing themselves; their defaults mean "not given", and the service decides what that
 * stands for.
 */
#pragma once

// Request and response records of the appointments domain. Optional response fields are
// left out of the JSON when absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"

namespace norvessa::routes::appointments {

// These texts are stored in the status column and sent to clients as they are, so changing one
// would orphan the rows already saved. Comparisons expect lower case.
inline constexpr const char* kStatusScheduled = "scheduled";
inline constexpr const char* kStatusArrived = "arrived";
inline constexpr const char* kStatusInConsultation = "in_consultation";
inline constexpr const char* kStatusDone = "done";
inline constexpr const char* kStatusNoShow = "no_show";
inline constexpr const char* kStatusCancelled = "cancelled";
// A visit type, not a status.
inline constexpr const char* kVisitConsultation = "consultation";

// Combines the stored visit with names, counts and money figures taken from other tables, so not
// every member is a column of the appointment row.
struct Appointment {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string patient_uuid = {};
  std::string practitioner_uuid = {};
  // Absent for a walk-in, whose day is then taken from created_at.
  std::optional<std::string> scheduled_at = {};
  // Stays set when the visit goes back to scheduled, so a value here does not mean that the
  // patient is checked in now; status tells that.
  std::optional<std::string> arrived_at = {};
  std::string status = {};
  std::string visit_type = {};
  std::optional<std::string> notes = {};
  bool is_active = false;
  std::string created_at = {};
  std::string updated_at = {};
  bool has_unresolved_conflict = false;
  // Last name first, as in "Benali Amina".
  std::string patient_name = {};
  std::optional<std::string> patient_phone = {};
  std::optional<std::string> patient_photo_filename = {};
  std::optional<std::string> practitioner_name = {};
  std::optional<std::string> practitioner_specialty = {};
  std::int64_t consultation_count = 0;
  std::int64_t severe_allergy_count = 0;
  // The sum of the visit's service prices. amount_paid is the sum of the transactions on its
  // payment.
  double expected_amount = 0;
  double amount_paid = 0;
  // True for a done visit whose services cost more than was paid: 100 billed and nothing paid sets
  // it, even when no payment row exists.
  bool payment_missing = false;
  NV_JSON_FIELDS(Appointment, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("scheduledAt", scheduled_at),
                 NV_FIELD_OMITEMPTY("arrivedAt", arrived_at), NV_FIELD("status", status),
                 NV_FIELD("visitType", visit_type), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD("isActive", is_active), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at),
                 NV_FIELD("hasUnresolvedConflict", has_unresolved_conflict),
                 NV_FIELD("patientName", patient_name),
                 NV_FIELD_OMITEMPTY("patientPhone", patient_phone),
                 NV_FIELD_OMITEMPTY("patientPhotoFilename", patient_photo_filename),
                 NV_FIELD_OMITEMPTY("practitionerName", practitioner_name),
                 NV_FIELD_OMITEMPTY("practitionerSpecialty", practitioner_specialty),
                 NV_FIELD("consultationCount", consultation_count),
                 NV_FIELD("severeAllergyCount", severe_allergy_count),
                 NV_FIELD("expectedAmount", expected_amount), NV_FIELD("amountPaid", amount_paid),
                 NV_FIELD("paymentMissing", payment_missing))
};

// One request for both creating and updating. A uuid makes it an update, and one that matches no
// visit is an error, not a creation.
struct UpsertAppointmentRequest {
  std::optional<std::string> uuid = {};
  std::string patient_uuid = {};
  // When absent, an update keeps the stored practitioner. A new visit takes the only active one
  // and is refused if there are several.
  std::optional<std::string> practitioner_uuid = {};
  // When absent, a new visit is a walk-in and an update keeps its stored time, so a time cannot be
  // removed this way.
  std::optional<std::string> scheduled_at = {};
  std::optional<std::string> visit_type = {};
  std::optional<std::string> notes = {};
  // True checks the patient in while saving, without asking for a service first. It does not pull
  // a visit back from in_consultation.
  std::optional<bool> arrived = {};
  NV_JSON_FIELDS(UpsertAppointmentRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("scheduledAt", scheduled_at), NV_FIELD("visitType", visit_type),
                 NV_FIELD("notes", notes), NV_FIELD("arrived", arrived))
};

// Callers fill this by position. uuid and status are both strings, so swapping their order here
// would still compile and send each value to the wrong place.
struct SetAppointmentStatusRequest {
  std::string uuid = {};
  std::string status = {};
  std::optional<std::string> notes = {};
  NV_JSON_FIELDS(SetAppointmentStatusRequest, NV_FIELD("uuid", uuid), NV_FIELD("status", status),
                 NV_FIELD("notes", notes))
};

struct ListAppointmentsRequest {
  // A local calendar date as YYYY-MM-DD; anything else makes the whole list fail.
  std::string day = {};
  // How many local days to cover from day on: 2 takes in that day and the next.
  std::int64_t days = 0;
  // from is included and to is not, so equal bounds find nothing. An empty bound leaves that side
  // open.
  std::string from = {};
  std::string to = {};
  std::string patient_uuid = {};
  std::string practitioner_uuid = {};
  std::string status = {};
  std::string visit_type = {};
  std::string search = {};
  bool walk_ins_only = false;
  bool scheduled_only = false;
  bool active_only = false;
  // Zero or less means 1000 rows, and more than 5000 is cut to 5000.
  std::int64_t limit = 0;
  // Not a query key: one visit by its uuid, and the visit a slot check leaves out.
  std::string uuid = {};
  std::string exclude_uuid = {};
  // uuid and exclude_uuid are left out on purpose, so only C++ code can set them.
  NV_JSON_FIELDS(ListAppointmentsRequest, NV_FIELD("day", day), NV_FIELD("days", days),
                 NV_FIELD("from", from), NV_FIELD("to", to), NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("practitionerUuid", practitioner_uuid), NV_FIELD("status", status),
                 NV_FIELD("visitType", visit_type), NV_FIELD("search", search),
                 NV_FIELD("walkInsOnly", walk_ins_only), NV_FIELD("scheduledOnly", scheduled_only),
                 NV_FIELD("activeOnly", active_only), NV_FIELD("limit", limit))
};

// ---- the day board and the queue ----

struct AppointmentStats {
  std::int64_t total = 0;
  std::int64_t scheduled = 0;
  std::int64_t arrived = 0;
  std::int64_t in_consultation = 0;
  std::int64_t done = 0;
  std::int64_t no_show = 0;
  std::int64_t cancelled = 0;
  std::int64_t walk_ins = 0;
  NV_JSON_FIELDS(AppointmentStats, NV_FIELD("total", total), NV_FIELD("scheduled", scheduled),
                 NV_FIELD("arrived", arrived), NV_FIELD("inConsultation", in_consultation),
                 NV_FIELD("done", done), NV_FIELD("noShow", no_show),
                 NV_FIELD("cancelled", cancelled), NV_FIELD("walkIns", walk_ins))
};

struct DayBoard {
  std::string day = {};
  std::vector<Appointment> scheduled = {};
  std::vector<Appointment> walk_ins = {};
  AppointmentStats stats = {};
  NV_JSON_FIELDS(DayBoard, NV_FIELD("day", day), NV_FIELD("scheduled", scheduled),
                 NV_FIELD("walkIns", walk_ins), NV_FIELD("stats", stats))
};

struct CallNextPatientRequest {
  std::string practitioner_uuid = {};
  NV_JSON_FIELDS(CallNextPatientRequest, NV_FIELD("practitionerUuid", practitioner_uuid))
};

struct CallNextPatientResponse {
  bool called = false;
  // Left out of the JSON when there is no visit, so clients should read called first.
  std::optional<Appointment> appointment = {};
  NV_JSON_FIELDS(CallNextPatientResponse, NV_FIELD("called", called),
                 NV_FIELD_OMITEMPTY("appointment", appointment))
};

struct SlotCheckRequest {
  std::string practitioner_uuid = {};
  std::string scheduled_at = {};
  // Has a JSON key here, unlike the member of the same name in the list request.
  std::string exclude_uuid = {};
  std::int64_t window_minutes = 0;
  std::int64_t preview_limit = 0;
  NV_JSON_FIELDS(SlotCheckRequest, NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("scheduledAt", scheduled_at), NV_FIELD("excludeUuid", exclude_uuid),
                 NV_FIELD("windowMinutes", window_minutes), NV_FIELD("previewLimit", preview_limit))
};

struct SlotCheck {
  std::int64_t count = 0;
  std::string window_start = {};
  std::string window_end = {};
  std::vector<Appointment> appointments = {};
  NV_JSON_FIELDS(SlotCheck, NV_FIELD("count", count), NV_FIELD("windowStart", window_start),
                 NV_FIELD("windowEnd", window_end), NV_FIELD("appointments", appointments))
};

}  // namespace norvessa::routes::appointments
