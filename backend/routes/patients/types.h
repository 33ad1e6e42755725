/*
 * Carries patients, their child records and visit summaries between JSON bodies and C++ structs;
 * the structs only hold data and map keys, so range checks, defaults and lookups are left to the
 * code that uses them. A child record usually comes as a pair: a response struct with id and
 * timestamps, and an upsert struct without them, whose optional members keep "not given" apart
 * from an empty or false value. Patient gathers the child lists, recent visits and counts into one
 * object, which is why the child types are declared before it. The batch types wrap the
 * single-patient requests and answers, and tie the two sides together by position alone.
 */
#pragma once

// Request and response records of the patients domain. Response keys marked omit-empty are
// left out when absent; a present empty text is still written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/types/image.h"
#include "core/types/pagination.h"
#include "routes/conventions/types.h"

namespace norvessa::routes::patients {

using conventions::PatientConventionEnrollment;
using conventions::UpsertConventionEnrollmentRequest;

// ---- child records ----

struct PatientAllergy {
  // Goes out in responses, but no request struct here takes a numeric id back; requests name
  // records by uuid. Zero is just the value before the record is filled.
  std::int64_t id = 0;
  std::string uuid = {};
  std::string patient_uuid = {};
  std::string allergen = {};
  std::optional<std::string> reaction = {};
  // Plain text rather than an enum, so the type accepts spellings of severity that other code may
  // not expect. Code that compares or counts severities depends on the exact text.
  std::string severity = {};
  std::optional<std::string> notes = {};
  std::optional<std::string> interaction_class_uuid = {};
  std::string created_at = {};
  std::string updated_at = {};
  // The quoted keys are what clients read, and they differ from the member names (patient_uuid
  // goes out as patientUuid). A member can be renamed freely, but changing a key breaks clients. A
  // new member reaches the JSON only once it is listed here as well.
  NV_JSON_FIELDS(PatientAllergy, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("allergen", allergen),
                 NV_FIELD_OMITEMPTY("reaction", reaction), NV_FIELD("severity", severity),
                 NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD_OMITEMPTY("interactionClassUuid", interaction_class_uuid),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at))
};

// Leaves out id, createdAt and updatedAt, so a client has no key through which to set them. The
// optional uuid lets the same body describe an allergy that has no uuid yet. The optionals use
// plain NV_FIELD here, unlike in the response struct, because leaving keys out matters only when
// writing answers.
struct UpsertPatientAllergyRequest {
  std::optional<std::string> uuid = {};
  std::string patient_uuid = {};
  std::string allergen = {};
  std::optional<std::string> reaction = {};
  // Optional here but plain text in PatientAllergy, so a severity has to be settled between
  // request and answer. No default is chosen at this level.
  std::optional<std::string> severity = {};
  std::optional<std::string> notes = {};
  std::optional<std::string> interaction_class_uuid = {};
  NV_JSON_FIELDS(UpsertPatientAllergyRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("allergen", allergen),
                 NV_FIELD("reaction", reaction), NV_FIELD("severity", severity),
                 NV_FIELD("notes", notes), NV_FIELD("interactionClassUuid", interaction_class_uuid))
};

// Has the same frame as the other child records: id, uuid and owner first, timestamps last. The
// condition and its status are keys that are written even when their text is empty, while the
// diagnosis date and notes can drop out of the answer.
struct PatientCondition {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string patient_uuid = {};
  std::string condition = {};
  std::string status = {};
  // Dates are carried as text throughout these records, so nothing here parses them or checks
  // their format. Sorting or comparing them as strings is right only if they share one format that
  // sorts by time.
  std::optional<std::string> diagnosed_at = {};
  std::optional<std::string> notes = {};
  std::string created_at = {};
  std::string updated_at = {};
  NV_JSON_FIELDS(PatientCondition, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("condition", condition),
                 NV_FIELD("status", status), NV_FIELD_OMITEMPTY("diagnosedAt", diagnosed_at),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at))
};

// Only the owner and the condition text are plain members; the rest can be missing from the body
// without being confused with empty text.
struct UpsertPatientConditionRequest {
  std::optional<std::string> uuid = {};
  std::string patient_uuid = {};
  std::string condition = {};
  // Absent and "" are different values here: the first means that the body gave no status, the
  // second that it gave an empty one. Test has_value() before reading the text, or the two
  // collapse into one.
  std::optional<std::string> status = {};
  std::optional<std::string> diagnosed_at = {};
  std::optional<std::string> notes = {};
  NV_JSON_FIELDS(UpsertPatientConditionRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("condition", condition),
                 NV_FIELD("status", status), NV_FIELD("diagnosedAt", diagnosed_at),
                 NV_FIELD("notes", notes))
};

// Holds one past event. The type and title keys are part of each answer, while the date,
// description and notes vanish from the JSON when they hold no value, so clients must cope with
// their absence.
struct PatientMedicalHistoryEntry {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string patient_uuid = {};
  std::string type = {};
  std::string title = {};
  std::optional<std::string> event_date = {};
  std::optional<std::string> description = {};
  std::optional<std::string> notes = {};
  std::string created_at = {};
  std::string updated_at = {};
  NV_JSON_FIELDS(PatientMedicalHistoryEntry, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("type", type),
                 NV_FIELD("title", title), NV_FIELD_OMITEMPTY("eventDate", event_date),
                 NV_FIELD_OMITEMPTY("description", description), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD("createdAt", created_at), NV_FIELD("updatedAt", updated_at))
};

// Title is plain but type is optional, although the response has plain text for both. A body
// without a type therefore needs one supplied before it can be answered as a
// PatientMedicalHistoryEntry.
struct UpsertPatientMedicalHistoryRequest {
  std::optional<std::string> uuid = {};
  std::string patient_uuid = {};
  std::optional<std::string> type = {};
  std::string title = {};
  std::optional<std::string> event_date = {};
  std::optional<std::string> description = {};
  std::optional<std::string> notes = {};
  NV_JSON_FIELDS(UpsertPatientMedicalHistoryRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("type", type),
                 NV_FIELD("title", title), NV_FIELD("eventDate", event_date),
                 NV_FIELD("description", description), NV_FIELD("notes", notes))
};

// A contact belongs to its patient through patient_uuid. The phone is a plain member, unlike the
// optional phone of Patient, so its key is written for a contact even when the text is empty.
struct PatientEmergencyContact {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string patient_uuid = {};
  std::string full_name = {};
  std::optional<std::string> relationship = {};
  std::string phone = {};
  // Set per contact, so the type does not stop two contacts of one patient from both being
  // primary, or none. Keeping it to one takes work across the patient's rows.
  bool is_primary = false;
  std::string created_at = {};
  std::string updated_at = {};
  NV_JSON_FIELDS(PatientEmergencyContact, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("fullName", full_name),
                 NV_FIELD_OMITEMPTY("relationship", relationship), NV_FIELD("phone", phone),
                 NV_FIELD("isPrimary", is_primary), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at))
};

// Mirrors the response record without id and timestamps; the relationship and the primary flag may
// be left unsaid.
struct UpsertPatientEmergencyContactRequest {
  std::optional<std::string> uuid = {};
  std::string patient_uuid = {};
  std::string full_name = {};
  std::optional<std::string> relationship = {};
  std::string phone = {};
  // An optional bool has three states: absent, false and true. Reading it with value_or(false)
  // turns "not mentioned" into "not primary", which on an update could clear a flag the client
  // never meant to touch.
  std::optional<bool> is_primary = {};
  NV_JSON_FIELDS(UpsertPatientEmergencyContactRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("fullName", full_name),
                 NV_FIELD("relationship", relationship), NV_FIELD("phone", phone),
                 NV_FIELD("isPrimary", is_primary))
};

// Describes a medication whose course is given by started_at, ended_at and status. These are
// separate members and nothing here keeps them in step, so code that changes one has to consider
// the others, as StopPatientMedicationRequest does by carrying both status and end date.
struct PatientMedication {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string patient_uuid = {};
  std::string drug_name = {};
  std::optional<std::string> dosage = {};
  std::optional<std::string> frequency = {};
  std::optional<std::string> route = {};
  std::optional<std::string> instructions = {};
  std::optional<std::string> started_at = {};
  std::optional<std::string> ended_at = {};
  std::string status = {};
  bool is_chronic = false;
  // The practitioner and the prescription are optional links, so a medication can be recorded
  // without either. They are uuids only; names or details have to be looked up.
  std::optional<std::string> practitioner_uuid = {};
  std::optional<std::string> prescription_uuid = {};
  std::optional<std::string> notes = {};
  std::string created_at = {};
  std::string updated_at = {};
  NV_JSON_FIELDS(PatientMedication, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("drugName", drug_name),
                 NV_FIELD_OMITEMPTY("dosage", dosage), NV_FIELD_OMITEMPTY("frequency", frequency),
                 NV_FIELD_OMITEMPTY("route", route),
                 NV_FIELD_OMITEMPTY("instructions", instructions),
                 NV_FIELD_OMITEMPTY("startedAt", started_at),
                 NV_FIELD_OMITEMPTY("endedAt", ended_at), NV_FIELD("status", status),
                 NV_FIELD("isChronic", is_chronic),
                 NV_FIELD_OMITEMPTY("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("prescriptionUuid", prescription_uuid),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at))
};

// Status and is_chronic are optional here but plain in PatientMedication, so both need a value by
// the time the record is answered. The remaining optional members are optional on both sides and
// can stay absent all the way through.
struct UpsertPatientMedicationRequest {
  std::optional<std::string> uuid = {};
  std::string patient_uuid = {};
  std::string drug_name = {};
  std::optional<std::string> dosage = {};
  std::optional<std::string> frequency = {};
  std::optional<std::string> route = {};
  std::optional<std::string> instructions = {};
  std::optional<std::string> started_at = {};
  std::optional<std::string> ended_at = {};
  std::optional<std::string> status = {};
  std::optional<bool> is_chronic = {};
  std::optional<std::string> practitioner_uuid = {};
  std::optional<std::string> prescription_uuid = {};
  std::optional<std::string> notes = {};
  NV_JSON_FIELDS(UpsertPatientMedicationRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("drugName", drug_name),
                 NV_FIELD("dosage", dosage), NV_FIELD("frequency", frequency),
                 NV_FIELD("route", route), NV_FIELD("instructions", instructions),
                 NV_FIELD("startedAt", started_at), NV_FIELD("endedAt", ended_at),
                 NV_FIELD("status", status), NV_FIELD("isChronic", is_chronic),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("prescriptionUuid", prescription_uuid), NV_FIELD("notes", notes))
};

// Names the medication by uuid alone, without the patient, so any check on the owner has to start
// from the stored row. It carries none of the drug details, which means that ending a course does
// not require sending them again.
struct StopPatientMedicationRequest {
  std::string uuid = {};
  std::optional<std::string> status = {};
  // May be absent, as may the status; the code that handles the stop then has to decide on the
  // values itself. Nothing is filled in here.
  std::optional<std::string> ended_at = {};
  NV_JSON_FIELDS(StopPatientMedicationRequest, NV_FIELD("uuid", uuid), NV_FIELD("status", status),
                 NV_FIELD("endedAt", ended_at))
};

// Records one administered dose, with the time of administration as a plain member and the next
// due date as an optional one. VaccinationDue embeds this struct, so a key added here also appears
// at the top level of that answer.
struct PatientVaccination {
  std::int64_t id = 0;
  std::string uuid = {};
  std::string patient_uuid = {};
  std::string vaccine_name = {};
  std::optional<std::string> brand = {};
  std::optional<std::string> lot_number = {};
  // Optional so that an unknown dose number is not reported as 0: without a value the doseNumber
  // key is left out, and a 0 in the JSON means that someone stored 0.
  std::optional<std::int64_t> dose_number = {};
  std::optional<std::string> injection_site = {};
  std::optional<std::string> route = {};
  std::string administered_at = {};
  std::optional<std::string> next_dose_due_at = {};
  std::optional<std::string> practitioner_uuid = {};
  std::optional<std::string> appointment_uuid = {};
  std::optional<std::string> adverse_reaction = {};
  std::optional<std::string> notes = {};
  std::string created_at = {};
  std::string updated_at = {};
  NV_JSON_FIELDS(PatientVaccination, NV_FIELD("id", id), NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("vaccineName", vaccine_name),
                 NV_FIELD_OMITEMPTY("brand", brand), NV_FIELD_OMITEMPTY("lotNumber", lot_number),
                 NV_FIELD_OMITEMPTY("doseNumber", dose_number),
                 NV_FIELD_OMITEMPTY("injectionSite", injection_site),
                 NV_FIELD_OMITEMPTY("route", route), NV_FIELD("administeredAt", administered_at),
                 NV_FIELD_OMITEMPTY("nextDoseDueAt", next_dose_due_at),
                 NV_FIELD_OMITEMPTY("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("appointmentUuid", appointment_uuid),
                 NV_FIELD_OMITEMPTY("adverseReaction", adverse_reaction),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("createdAt", created_at),
                 NV_FIELD("updatedAt", updated_at))
};

// The vaccine name and the administration time are plain members, as in the response, so this body
// has no way to say that either was not given other than by empty text.
struct UpsertPatientVaccinationRequest {
  std::optional<std::string> uuid = {};
  std::string patient_uuid = {};
  std::string vaccine_name = {};
  std::optional<std::string> brand = {};
  std::optional<std::string> lot_number = {};
  std::optional<std::int64_t> dose_number = {};
  std::optional<std::string> injection_site = {};
  std::optional<std::string> route = {};
  std::string administered_at = {};
  // Given by the caller rather than worked out here from dose_number and administered_at. Changing
  // the dose number therefore does not move this date.
  std::optional<std::string> next_dose_due_at = {};
  std::optional<std::string> practitioner_uuid = {};
  std::optional<std::string> appointment_uuid = {};
  std::optional<std::string> adverse_reaction = {};
  std::optional<std::string> notes = {};
  NV_JSON_FIELDS(UpsertPatientVaccinationRequest, NV_FIELD("uuid", uuid),
                 NV_FIELD("patientUuid", patient_uuid), NV_FIELD("vaccineName", vaccine_name),
                 NV_FIELD("brand", brand), NV_FIELD("lotNumber", lot_number),
                 NV_FIELD("doseNumber", dose_number), NV_FIELD("injectionSite", injection_site),
                 NV_FIELD("route", route), NV_FIELD("administeredAt", administered_at),
                 NV_FIELD("nextDoseDueAt", next_dose_due_at),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("appointmentUuid", appointment_uuid),
                 NV_FIELD("adverseReaction", adverse_reaction), NV_FIELD("notes", notes))
};

// A due dose: the vaccination's keys at the top level, then its patient.
struct VaccinationDue {
  // Needs no initializer of its own: the member defaults of PatientVaccination apply, so id starts
  // at 0 and not at an indeterminate value.
  PatientVaccination vaccination;
  std::string patient_name = {};
  std::optional<std::string> patient_phone = {};
  // NV_FIELD_EMBED puts the dose's keys beside patientName and patientPhone instead of under a
  // "vaccination" key. The names must therefore stay distinct: a patientName key added to
  // PatientVaccination would clash with the one here.
  NV_JSON_FIELDS(VaccinationDue, NV_FIELD_EMBED(vaccination), NV_FIELD("patientName", patient_name),
                 NV_FIELD_OMITEMPTY("patientPhone", patient_phone))
};

// ---- visits ----

struct PatientConsultationSummary {
  // A summary has no numeric id and no patient_uuid, so it makes sense only inside an answer that
  // already says which patient it belongs to.
  std::string uuid = {};
  std::string consultation_date = {};
  std::optional<std::string> follow_up_date = {};
  std::optional<std::string> motif = {};
  std::optional<std::string> diagnosis = {};
  std::optional<std::string> plan = {};
  // The measurements are text, not numbers, so no unit or range is implied by the type. Code that
  // wants to calculate with weight or height has to parse them and cope with text that is not a
  // number.
  std::optional<std::string> weight = {};
  std::optional<std::string> height = {};
  std::optional<std::string> blood_pressure = {};
  std::optional<std::string> temperature = {};
  std::string practitioner_uuid = {};
  // Optional while practitioner_uuid is not: a summary can be sent with the uuid alone when there
  // is no name to show, and clients must not rely on the name key.
  std::optional<std::string> practitioner_name = {};
  // Only the number of prescriptions travels, not the prescriptions. The key is written for 0 too,
  // so a client can tell "none" without checking whether the key exists.
  std::int64_t prescription_count = 0;
  std::string created_at = {};
  NV_JSON_FIELDS(PatientConsultationSummary, NV_FIELD("uuid", uuid),
                 NV_FIELD("consultationDate", consultation_date),
                 NV_FIELD_OMITEMPTY("followUpDate", follow_up_date),
                 NV_FIELD_OMITEMPTY("motif", motif), NV_FIELD_OMITEMPTY("diagnosis", diagnosis),
                 NV_FIELD_OMITEMPTY("plan", plan), NV_FIELD_OMITEMPTY("weight", weight),
                 NV_FIELD_OMITEMPTY("height", height),
                 NV_FIELD_OMITEMPTY("bloodPressure", blood_pressure),
                 NV_FIELD_OMITEMPTY("temperature", temperature),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("practitionerName", practitioner_name),
                 NV_FIELD("prescriptionCount", prescription_count),
                 NV_FIELD("createdAt", created_at))
};

// Parallels PatientConsultationSummary for appointments, again without id or patient_uuid. Status
// and visit type are free text as far as the type is concerned.
struct PatientAppointmentSummary {
  std::string uuid = {};
  // Can be absent, so an appointment without a set time is a valid record. Code that sorts by this
  // member needs a place for those entries, and created_at is the only time that is a plain
  // member.
  std::optional<std::string> scheduled_at = {};
  std::string status = {};
  std::string visit_type = {};
  std::optional<std::string> notes = {};
  std::string practitioner_uuid = {};
  std::optional<std::string> practitioner_name = {};
  std::optional<std::string> practitioner_specialty = {};
  std::int64_t consultation_count = 0;
  std::string created_at = {};
  NV_JSON_FIELDS(PatientAppointmentSummary, NV_FIELD("uuid", uuid),
                 NV_FIELD_OMITEMPTY("scheduledAt", scheduled_at), NV_FIELD("status", status),
                 NV_FIELD("visitType", visit_type), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD_OMITEMPTY("practitionerName", practitioner_name),
                 NV_FIELD_OMITEMPTY("practitionerSpecialty", practitioner_specialty),
                 NV_FIELD("consultationCount", consultation_count),
                 NV_FIELD("createdAt", created_at))
};

// Pairs each list with its own total. The totals are separate numbers, so a list may hold just
// part of the visits: 20 consultations with a total of 57 is a valid answer. Use the total, not
// the list's size, to tell how many there are.
struct PatientVisitHistory {
  std::vector<PatientConsultationSummary> consultations = {};
  std::int64_t total_consultations = 0;
  std::vector<PatientAppointmentSummary> appointments = {};
  std::int64_t total_appointments = 0;
  NV_JSON_FIELDS(PatientVisitHistory, NV_FIELD("consultations", consultations),
                 NV_FIELD("totalConsultations", total_consultations),
                 NV_FIELD("appointments", appointments),
                 NV_FIELD("totalAppointments", total_appointments))
};

// ---- the patient ----

struct Patient {
  // Like the child records, a patient goes out with both id and uuid, while updates come in with
  // the uuid only.
  std::int64_t id = 0;
  std::string uuid = {};
  std::string first_name = {};
  // Optional while first_name is plain, so a patient known by a single name is valid. Code that
  // builds a full name should not add a separator for a missing last name.
  std::optional<std::string> last_name = {};
  std::optional<std::string> date_of_birth = {};
  // Stored apart from date_of_birth, and nothing here derives one from the other, so either can be
  // present alone. An age of 0 is a real value and differs from an absent one.
  std::optional<std::int64_t> age = {};
  std::optional<std::string> sex = {};
  std::optional<std::string> phone_number = {};
  std::optional<std::string> email = {};
  std::optional<std::string> address = {};
  std::optional<std::string> building = {};
  std::optional<std::string> national_id = {};
  std::optional<std::string> blood_type = {};
  std::optional<std::string> insurance_type = {};
  std::optional<std::string> insurance_number = {};
  std::optional<std::string> insurance_holder_name = {};
  std::optional<std::string> insurance_holder_relation = {};
  std::optional<std::string> mutuelle_name = {};
  std::optional<std::string> mutuelle_number = {};
  std::optional<std::string> guardian_name = {};
  std::optional<std::string> guardian_phone = {};
  std::optional<std::string> guardian_relation = {};
  // Independent of consent_date: the flag can be true with no date, and a date can be present
  // while the flag is false. Read the flag to learn whether consent is on file.
  bool consent_on_file = false;
  std::optional<std::string> consent_date = {};
  std::vector<std::string> languages = {};
  std::optional<std::string> photo_uuid = {};
  // The image record and photo_uuid are separate optionals, so an answer can hold the uuid without
  // the image. Only the uuid can be sent back in an upsert.
  std::optional<types::Image> photo = {};
  std::optional<std::string> account_uuid = {};
  std::optional<std::string> relation = {};
  std::optional<std::string> notes = {};
  // Starts as false, so a Patient built in code reads as inactive until this is set. It is also
  // separate from deleted_at; testing one says nothing about the other.
  bool is_active = false;
  std::string created_at = {};
  std::string updated_at = {};
  std::optional<std::string> deleted_at = {};
  bool has_unresolved_conflict = false;
  // The child lists are plain vectors written with NV_FIELD, so their keys stay in the JSON when a
  // list is empty. An empty list alone does not show whether the patient has no such records or
  // the list was simply not loaded.
  std::vector<PatientAllergy> allergies = {};
  std::vector<PatientCondition> conditions = {};
  std::vector<PatientMedicalHistoryEntry> medical_history = {};
  std::vector<PatientEmergencyContact> emergency_contacts = {};
  std::vector<PatientMedication> medications = {};
  std::vector<PatientVaccination> vaccinations = {};
  // This type comes from the conventions domain through the using declaration above, so a change
  // to its keys there changes the patient's JSON too.
  std::vector<PatientConventionEnrollment> convention_enrollments = {};
  std::vector<PatientConsultationSummary> recent_consultations = {};
  std::vector<PatientAppointmentSummary> recent_appointments = {};
  // Totals and counts are numbers of their own, not taken from the sizes of the lists above. A
  // patient can thus be sent with allergy_count 3 and an empty allergies list, and code that fills
  // the lists has to fill the counts as well.
  std::int64_t total_consultations = 0;
  std::int64_t total_appointments = 0;
  std::int64_t allergy_count = 0;
  std::int64_t severe_allergy_count = 0;
  std::int64_t active_condition_count = 0;
  std::int64_t active_medication_count = 0;

  // Scalars that may be unknown use the omit-empty form; flags, lists and counts do not, so
  // clients can read those without checking that the key exists. Keep this split when adding a
  // member, and use an optional wherever absence has to differ from an empty or zero value.
  NV_JSON_FIELDS(
      Patient, NV_FIELD("id", id), NV_FIELD("uuid", uuid), NV_FIELD("firstName", first_name),
      NV_FIELD_OMITEMPTY("lastName", last_name), NV_FIELD_OMITEMPTY("dateOfBirth", date_of_birth),
      NV_FIELD_OMITEMPTY("age", age), NV_FIELD_OMITEMPTY("sex", sex),
      NV_FIELD_OMITEMPTY("phoneNumber", phone_number), NV_FIELD_OMITEMPTY("email", email),
      NV_FIELD_OMITEMPTY("address", address), NV_FIELD_OMITEMPTY("building", building),
      NV_FIELD_OMITEMPTY("nationalId", national_id), NV_FIELD_OMITEMPTY("bloodType", blood_type),
      NV_FIELD_OMITEMPTY("insuranceType", insurance_type),
      NV_FIELD_OMITEMPTY("insuranceNumber", insurance_number),
      NV_FIELD_OMITEMPTY("insuranceHolderName", insurance_holder_name),
      NV_FIELD_OMITEMPTY("insuranceHolderRelation", insurance_holder_relation),
      NV_FIELD_OMITEMPTY("mutuelleName", mutuelle_name),
      NV_FIELD_OMITEMPTY("mutuelleNumber", mutuelle_number),
      NV_FIELD_OMITEMPTY("guardianName", guardian_name),
      NV_FIELD_OMITEMPTY("guardianPhone", guardian_phone),
      NV_FIELD_OMITEMPTY("guardianRelation", guardian_relation),
      NV_FIELD("consentOnFile", consent_on_file), NV_FIELD_OMITEMPTY("consentDate", consent_date),
      NV_FIELD("languages", languages), NV_FIELD_OMITEMPTY("photoUuid", photo_uuid),
      NV_FIELD_OMITEMPTY("photo", photo), NV_FIELD_OMITEMPTY("accountUuid", account_uuid),
      NV_FIELD_OMITEMPTY("relation", relation), NV_FIELD_OMITEMPTY("notes", notes),
      NV_FIELD("isActive", is_active), NV_FIELD("createdAt", created_at),
      NV_FIELD("updatedAt", updated_at), NV_FIELD_OMITEMPTY("deletedAt", deleted_at),
      NV_FIELD("hasUnresolvedConflict", has_unresolved_conflict), NV_FIELD("allergies", allergies),
      NV_FIELD("conditions", conditions), NV_FIELD("medicalHistory", medical_history),
      NV_FIELD("emergencyContacts", emergency_contacts), NV_FIELD("medications", medications),
      NV_FIELD("vaccinations", vaccinations),
      NV_FIELD("conventionEnrollments", convention_enrollments),
      NV_FIELD("recentConsultations", recent_consultations),
      NV_FIELD("recentAppointments", recent_appointments),
      NV_FIELD("totalConsultations", total_consultations),
      NV_FIELD("totalAppointments", total_appointments), NV_FIELD("allergyCount", allergy_count),
      NV_FIELD("severeAllergyCount", severe_allergy_count),
      NV_FIELD("activeConditionCount", active_condition_count),
      NV_FIELD("activeMedicationCount", active_medication_count))
};

// Three plain counts that are written even when they are 0, so a database without patients still
// answers with all three keys.
struct PatientStats {
  std::int64_t total = 0;
  std::int64_t active = 0;
  std::int64_t new_this_month = 0;
  NV_JSON_FIELDS(PatientStats, NV_FIELD("total", total), NV_FIELD("active", active),
                 NV_FIELD("newThisMonth", new_this_month))
};

// Each row is a whole Patient, so the list keys, flags and counts appear in every row, filled or
// not. A member added to Patient therefore makes this answer larger by one key per row wherever it
// is not omitted.
struct PatientListResponse {
  std::vector<Patient> patients = {};
  types::Pagination pagination;
  NV_JSON_FIELDS(PatientListResponse, NV_FIELD("patients", patients),
                 NV_FIELD("pagination", pagination))
};

// The body of a create (no uuid, or an empty one) or an update.
struct UpsertPatientRequest {
  // Absent and empty both mean a create, so testing has_value() alone would take an empty uuid for
  // an update. The text has to be checked as well.
  std::optional<std::string> uuid = {};
  std::string first_name = {};
  std::optional<std::string> last_name = {};
  std::optional<std::string> date_of_birth = {};
  std::optional<std::int64_t> age = {};
  std::optional<std::string> sex = {};
  std::optional<std::string> phone_number = {};
  std::optional<std::string> email = {};
  std::optional<std::string> address = {};
  std::optional<std::string> building = {};
  std::optional<std::string> national_id = {};
  std::optional<std::string> blood_type = {};
  // Absent differs from an empty list: the first says nothing about languages, the second says
  // there are none. Patient holds a plain vector instead, where that difference no longer exists.
  std::optional<std::vector<std::string>> languages = {};
  std::optional<std::string> photo_uuid = {};
  std::optional<std::string> account_uuid = {};
  std::optional<std::string> relation = {};
  std::optional<std::string> notes = {};
  // Optional, unlike in Patient, so that a body which leaves it out is not read as a request to
  // deactivate. The same holds for consent_on_file below.
  std::optional<bool> is_active = {};
  std::optional<std::string> insurance_type = {};
  std::optional<std::string> insurance_number = {};
  std::optional<std::string> insurance_holder_name = {};
  std::optional<std::string> insurance_holder_relation = {};
  std::optional<std::string> mutuelle_name = {};
  std::optional<std::string> mutuelle_number = {};
  std::optional<std::string> guardian_name = {};
  std::optional<std::string> guardian_phone = {};
  std::optional<std::string> guardian_relation = {};
  std::optional<bool> consent_on_file = {};
  std::optional<std::string> consent_date = {};

  // No key exists for the child lists, the counts, deletedAt or hasUnresolvedConflict, so none of
  // them can be changed through this body. The members also stand in a different order than in
  // Patient, so copy between the two by name, not by position.
  NV_JSON_FIELDS(UpsertPatientRequest, NV_FIELD("uuid", uuid), NV_FIELD("firstName", first_name),
                 NV_FIELD("lastName", last_name), NV_FIELD("dateOfBirth", date_of_birth),
                 NV_FIELD("age", age), NV_FIELD("sex", sex), NV_FIELD("phoneNumber", phone_number),
                 NV_FIELD("email", email), NV_FIELD("address", address),
                 NV_FIELD("building", building), NV_FIELD("nationalId", national_id),
                 NV_FIELD("bloodType", blood_type), NV_FIELD("languages", languages),
                 NV_FIELD("photoUuid", photo_uuid), NV_FIELD("accountUuid", account_uuid),
                 NV_FIELD("relation", relation), NV_FIELD("notes", notes),
                 NV_FIELD("isActive", is_active), NV_FIELD("insuranceType", insurance_type),
                 NV_FIELD("insuranceNumber", insurance_number),
                 NV_FIELD("insuranceHolderName", insurance_holder_name),
                 NV_FIELD("insuranceHolderRelation", insurance_holder_relation),
                 NV_FIELD("mutuelleName", mutuelle_name),
                 NV_FIELD("mutuelleNumber", mutuelle_number),
                 NV_FIELD("guardianName", guardian_name), NV_FIELD("guardianPhone", guardian_phone),
                 NV_FIELD("guardianRelation", guardian_relation),
                 NV_FIELD("consentOnFile", consent_on_file), NV_FIELD("consentDate", consent_date))
};

// ---- batches of the spreadsheet import ----

// Rows a batch request may carry; a longer one is refused whole.
inline constexpr std::size_t kMaxPatientsPerBatch = 100;

// New patients, each as the body of a create (a row that carries a uuid is refused).
struct CreatePatientsRequest {
  // The vector itself has no limit; kMaxPatientsPerBatch has to be compared with its size before
  // any row is stored. With 100 rows the batch fits, with 101 none of them is taken.
  std::vector<UpsertPatientRequest> patients = {};
  NV_JSON_FIELDS(CreatePatientsRequest, NV_FIELD("patients", patients))
};

// One row's answer: the new patient's uuid, or the text the single create would answer.
struct CreatedPatient {
  // Both members are plain strings, so empty stands for "not set" and a filled record has just one
  // of them. Look at error to tell a refused row from a created one.
  std::string uuid = {};
  std::string error = {};
  NV_JSON_FIELDS(CreatedPatient, NV_FIELD_OMITEMPTY("uuid", uuid),
                 NV_FIELD_OMITEMPTY("error", error))
};

// The rows' answers in the order of the request.
struct CreatePatientsResponse {
  // Position is the only link back to the request, as CreatedPatient carries no row number. If the
  // second of three rows fails, the list is uuid, error, uuid; dropping the failed entry would
  // make the third patient's uuid look like the second's.
  std::vector<CreatedPatient> results = {};
  NV_JSON_FIELDS(CreatePatientsResponse, NV_FIELD("results", results))
};

// Carries the search text and the page wanted; the answer is a PatientListResponse. An empty
// search is the starting value, so it has to be a valid input.
struct ListPatientsRequest {
  std::string search = {};
  // Signed and starting at 0, as is per_page, so the type rules out neither zero nor negative
  // values. A fresh record asks for page 0 with 0 rows, and turning that into usable paging is up
  // to the code that reads it.
  std::int64_t page = 0;
  std::int64_t per_page = 0;
  NV_JSON_FIELDS(ListPatientsRequest, NV_FIELD("search", search), NV_FIELD("page", page),
                 NV_FIELD("perPage", per_page))
};

// States the wanted result instead of asking for a toggle, so sending the same request twice
// leaves the patient in the same state.
struct SetPatientActiveRequest {
  std::string uuid = {};
  // A plain bool, unlike the optional one in UpsertPatientRequest: this request exists only to set
  // the flag, and the member has no state for "not given".
  bool is_active = false;
  NV_JSON_FIELDS(SetPatientActiveRequest, NV_FIELD("uuid", uuid), NV_FIELD("isActive", is_active))
};

// ---- duplicate check ----

struct CheckDuplicatePatientsRequest {
  // The only plain criterion; the others are optional, so a check can run on little data. An
  // absent value must not count as equal to another absent one, or patients without a phone number
  // would match each other.
  std::string first_name = {};
  std::optional<std::string> last_name = {};
  std::optional<std::string> date_of_birth = {};
  std::optional<std::string> phone_number = {};
  std::optional<std::string> national_id = {};
  // Lets a check for an already stored patient leave that patient out, who would otherwise match
  // on their own data. A check before a create has no uuid to give.
  std::optional<std::string> exclude_uuid = {};
  NV_JSON_FIELDS(CheckDuplicatePatientsRequest, NV_FIELD("firstName", first_name),
                 NV_FIELD("lastName", last_name), NV_FIELD("dateOfBirth", date_of_birth),
                 NV_FIELD("phoneNumber", phone_number), NV_FIELD("nationalId", national_id),
                 NV_FIELD("excludeUuid", exclude_uuid))
};

// Holds enough to recognise the other patient without sending the full record. The national id can
// be a criterion in the request but is not returned here, so a client can learn of such a match
// only through match_reasons.
struct DuplicatePatientCandidate {
  std::string uuid = {};
  std::string first_name = {};
  std::optional<std::string> last_name = {};
  std::optional<std::string> date_of_birth = {};
  std::optional<std::string> phone_number = {};
  // A list, because one candidate can match on several criteria at once; a patient found by both
  // phone and name is one candidate with two reasons, not two candidates.
  std::vector<std::string> match_reasons = {};
  NV_JSON_FIELDS(DuplicatePatientCandidate, NV_FIELD("uuid", uuid),
                 NV_FIELD("firstName", first_name), NV_FIELD_OMITEMPTY("lastName", last_name),
                 NV_FIELD_OMITEMPTY("dateOfBirth", date_of_birth),
                 NV_FIELD_OMITEMPTY("phoneNumber", phone_number),
                 NV_FIELD("matchReasons", match_reasons))
};

// An empty candidates list is the normal answer when nothing matches, and its key is still
// written.
struct CheckDuplicatePatientsResponse {
  std::vector<DuplicatePatientCandidate> candidates = {};
  NV_JSON_FIELDS(CheckDuplicatePatientsResponse, NV_FIELD("candidates", candidates))
};

// Several duplicate checks in one request, answered in its order.
struct CheckDuplicatePatientsBatchRequest {
  std::vector<CheckDuplicatePatientsRequest> patients = {};
  NV_JSON_FIELDS(CheckDuplicatePatientsBatchRequest, NV_FIELD("patients", patients))
};

// Holds one whole single-check answer per request entry. A check without matches must keep its
// place with an empty candidates list, since nothing in the results names the patient they belong
// to.
struct CheckDuplicatePatientsBatchResponse {
  std::vector<CheckDuplicatePatientsResponse> results = {};
  NV_JSON_FIELDS(CheckDuplicatePatientsBatchResponse, NV_FIELD("results", results))
};

}  // namespace norvessa::routes::patients
