/*
 * Carries consultations between JSON and the service through plain structs whose macro lists bind
 * each member to its camelCase key. A save sends an upsert request, which is merged over the
 * stored row, and gets back a consultation reloaded with its joined values; a list request narrows
 * which of those records are returned. In an upsert, an absent optional and an empty text mean
 * different things, so the optionals must not be flattened to plain strings. A new member crosses
 * the JSON boundary only once it is in its struct's macro list too.
 */
#pragma once

// Request and response records of the consultations domain. An optional response field is
// left out of the JSON when absent; a stored empty text is sent as "".

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::routes::consultations {

// Members up to the conflict flag describe the consultation itself; those after it are joined or
// computed when the record is read.
struct Consultation {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string patient_uuid = {};
  // Stays set after the visit is deleted, while appointment_status is then absent.
  std::optional<std::string> appointment_uuid = {};
  std::string practitioner_uuid = {};
  std::string consultation_date = {};
  std::optional<std::string> follow_up_date = {};
  // Measurements are text and come back as entered: "70" stays "70".
  std::optional<std::string> weight = {};
  std::optional<std::string> height = {};
  std::optional<std::string> blood_pressure = {};
  std::optional<std::string> temperature = {};
  std::optional<std::string> motif = {};
  std::optional<std::string> exam_notes = {};
  std::optional<std::string> diagnosis = {};
  std::optional<std::string> plan = {};
  std::string created_at = {};
  std::string updated_at = {};
  bool has_unresolved_conflict = false;
  std::string patient_name = {};
  std::optional<std::string> patient_phone = {};
  std::optional<std::string> patient_photo_filename = {};
  std::optional<std::string> patient_date_of_birth = {};
  std::optional<std::string> patient_sex = {};
  std::optional<std::string> practitioner_name = {};
  std::optional<std::string> practitioner_specialty = {};
  std::optional<std::string> appointment_scheduled_at = {};
  std::optional<std::string> appointment_status = {};
  std::int64_t prescription_count = 0;
  // The patient's share from the visit's payment; 0 for a consultation without a visit.
  double expected_amount = 0;
  double amount_paid = 0;
  // True while the paid amount is below the expected one in whole centimes: 0.1 of 0.3 is missing,
  // 0.1 + 0.2 is not.
  bool payment_missing = false;
  // The optionals are the members that can drop out of the JSON; the others are sent even when
  // they are 0, false or empty.
  NV_JSON_FIELDS(Consultation, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD_OMITEMPTY("appointmentUuid", appointment_uuid),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("consultationDate", consultation_date),
                 NV_FIELD_OMITEMPTY("followUpDate", follow_up_date),
                 NV_FIELD_OMITEMPTY("weight", weight), NV_FIELD_OMITEMPTY("height", height),
                 NV_FIELD_OMITEMPTY("bloodPressure", blood_pressure),
                 NV_FIELD_OMITEMPTY("temperature", temperature),
                 NV_FIELD_OMITEMPTY("motif", motif), NV_FIELD_OMITEMPTY("examNotes", exam_notes),
                 NV_FIELD_OMITEMPTY("diagnosis", diagnosis), NV_FIELD_OMITEMPTY("plan", plan),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at),
                 NV_FIELD("hasUnresolvedConflict", has_unresolved_conflict),
                 NV_FIELD("patientName", patient_name),
                 NV_FIELD_OMITEMPTY("patientPhone", patient_phone),
                 NV_FIELD_OMITEMPTY("patientPhotoFilename", patient_photo_filename),
                 NV_FIELD_OMITEMPTY("patientDateOfBirth", patient_date_of_birth),
                 NV_FIELD_OMITEMPTY("patientSex", patient_sex),
                 NV_FIELD_OMITEMPTY("practitionerName", practitioner_name),
                 NV_FIELD_OMITEMPTY("practitionerSpecialty", practitioner_specialty),
                 NV_FIELD_OMITEMPTY("appointmentScheduledAt", appointment_scheduled_at),
                 NV_FIELD_OMITEMPTY("appointmentStatus", appointment_status),
                 NV_FIELD("prescriptionCount", prescription_count),
                 NV_FIELD("expectedAmount", expected_amount), NV_FIELD("amountPaid", amount_paid),
                 NV_FIELD("paymentMissing", payment_missing))
};

struct UpsertConsultationRequest {
  // Absent creates a consultation; otherwise it must name one that exists and is not deleted.
  std::optional<std::string> uuid = {};
  // Not optional, so an update sends it too. A different patient is refused once a visit, payment,
  // prescription, document or laboratory request ties the consultation to the first.
  std::string patient_uuid = {};
  // Absent keeps the stored visit on an update; an empty text is refused.
  std::optional<std::string> appointment_uuid = {};
  // When absent, a create takes the visit's practitioner, then the only active one, and fails if
  // several are active. An update keeps the stored one.
  std::optional<std::string> practitioner_uuid = {};
  std::optional<std::string> consultation_date = {};
  std::optional<std::string> follow_up_date = {};
  std::optional<std::string> weight = {};
  std::optional<std::string> height = {};
  std::optional<std::string> blood_pressure = {};
  std::optional<std::string> temperature = {};
  std::optional<std::string> motif = {};
  std::optional<std::string> exam_notes = {};
  std::optional<std::string> diagnosis = {};
  std::optional<std::string> plan = {};
  // True asks for the visit to end as "done"; a cancelled or missed visit refuses the whole save.
  std::optional<bool> complete_visit = {};
  // Used on a create, where an unreadable time is refused; an update ignores it.
  std::optional<std::string> created_at = {};
  NV_JSON_FIELDS(UpsertConsultationRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("appointmentUuid", appointment_uuid),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("consultationDate", consultation_date),
                 NV_FIELD("followUpDate", follow_up_date), NV_FIELD("weight", weight),
                 NV_FIELD("height", height), NV_FIELD("bloodPressure", blood_pressure),
                 NV_FIELD("temperature", temperature), NV_FIELD("motif", motif),
                 NV_FIELD("examNotes", exam_notes), NV_FIELD("diagnosis", diagnosis),
                 NV_FIELD("plan", plan), NV_FIELD("completeVisit", complete_visit),
                 NV_FIELD("createdAt", created_at))
};

// Empty texts switch their filters off, so a default request lists everything.
struct ListConsultationsRequest {
  std::string patient_uuid = {};
  std::string appointment_uuid = {};
  std::string practitioner_uuid = {};
  // Inclusive, like `to`; equal values select a single day.
  std::string from = {};
  std::string to = {};
  // Matches part of a word in any case, in the patient's name or the diagnosis among others, but
  // not in the exam notes.
  std::string search = {};
  std::int64_t limit = 0;
  NV_JSON_FIELDS(ListConsultationsRequest, NV_FIELD("patientUuid", patient_uuid),
                 NV_FIELD("appointmentUuid", appointment_uuid),
                 NV_FIELD("practitionerUuid", practitioner_uuid), NV_FIELD("from", from),
                 NV_FIELD("to", to), NV_FIELD("search", search), NV_FIELD("limit", limit))
};

}  // namespace norvessa::routes::consultations
