/*
 * Builds the tables of checks for patient-domain request bodies, and rewrites list values and
 * dates of the decoded request into the form those checks compared. A table is a static local,
 * built on the first call and returned by reference. Tables for records that belong to a patient
 * get their first two rules from ChildRules. A caller runs the table over the body map first and
 * NormalizeListedValues on the request second: the rules' transforms work on the map, so without
 * the second step the spelling as sent would be stored.
 */
#include "routes/patients/validations.h"

#include <optional>
#include <string>

namespace norvessa::routes::patients {

namespace {

using validator::IsBool;
using validator::IsDate;
using validator::IsEmail;
using validator::IsIn;
using validator::IsInt;
using validator::IsNotEmpty;
using validator::IsNumber;
using validator::IsUUID;
using validator::Max;
using validator::MaxLength;
using validator::Min;
using validator::MinLength;
using validator::Optional;
using validator::Required;
using validator::Rules;
using validator::ToLower;
using validator::ToTitleCase;
using validator::ToUpper;
using validator::Trim;
using validator::ValidationOption;

// The two rules every child-record table opens with.
Rules ChildRules(std::vector<ValidationOption> own) {
  // These two come first because the first failing rule ends the validation: {"allergen":"x"}
  // answers "patientUuid is required" before the allergen is looked at. An empty uuid counts as
  // absent; any other text must be a UUID.
  Rules rules = {
      Optional("uuid", {Trim}, {{IsUUID, "UUID must be a valid UUID"}}),
      Required("patientUuid", {Trim},
               {{IsNotEmpty, "Patient UUID is required"},
                {IsUUID, "Patient UUID must be a valid UUID"}}),
  };
  // `own` is this function's copy, so its rules can be moved out. Their order is kept, and with it
  // the order in which errors surface.
  for (auto& rule : own) rules.push_back(std::move(rule));
  return rules;
}

// Trim, then upper- or lower-case, as the value's rule does before its list check.
enum class Case { kLower, kUpper };
// Rewrites the field in place with the same functions the rules use, so the stored text is the
// text the list check compared: " m" is trimmed to "m" and upper-cased to "M". The case passed in
// must be that of the field's rule, or the stored value would not be in the list.
void Canonical(std::optional<std::string>& value, Case c) {
  // Absent stays absent and "" stays "", so a caller can still tell the two apart.
  if (!value || value->empty()) return;
  Json v = Trim(Json(*value));
  v = c == Case::kLower ? ToLower(v) : ToUpper(v);
  *value = v.get<std::string>();
}

// A date passed its check after trimming and is stored in that form: a leading blank would
// sort before every date.
void TrimDate(std::optional<std::string>& value) {
  if (!value || value->empty()) return;
  *value = Trim(Json(*value)).get<std::string>();
}
// For a date held in a plain string, where empty is the one way to have no date and is left as it
// is.
void TrimDate(std::string& value) {
  if (!value.empty()) value = Trim(Json(value)).get<std::string>();
}

}  // namespace

// Of these fields firstName alone is required. Required looks at the value before trimming and
// IsNotEmpty after it: "" gives "firstName is required", "   " gives "Patient first name is
// required". Lengths count characters, not bytes: a single É is too short, and 150 é pass although
// they take 300 bytes. With a bad sex and a bad email, the sex is reported, as it stands earlier
// in the table.
const Rules& UpsertPatientRules() {
  // A static local is initialised once, even when several threads make the first call together.
  // The reference stays valid for the rest of the run, so callers may keep a pointer to the table.
  static const Rules kRules = {
      Required("firstName", {Trim, ToTitleCase},
               {{IsNotEmpty, "Patient first name is required"},
                {MinLength(2), "Patient first name must be at least 2 characters"},
                {MaxLength(150), "Patient first name must be at most 150 characters"}}),
      Optional("lastName", {Trim, ToTitleCase},
               {{MaxLength(150), "Patient last name must be at most 150 characters"}}),
      Optional("uuid", {Trim}, {{IsUUID, "UUID must be a valid UUID"}}),
      Optional("dateOfBirth", {Trim},
               {{IsDate, "Date of birth must be a valid date (YYYY-MM-DD)"}}),
      Optional("age", {},
               {{IsNumber, "Age must be a number"},
                {Min(0), "Age must be at least 0"},
                {Max(130), "Age must be at most 130"}}),
      Optional("sex", {Trim, ToUpper}, {{IsIn({"M", "F"}), "Sex must be either 'M' or 'F'"}}),
      Optional("phoneNumber", {Trim},
               {{MaxLength(20), "Phone number must be at most 20 characters"}}),
      Optional("email", {Trim, ToLower}, {{IsEmail, "Email must be a valid email address"}}),
      Optional("address", {Trim}, {{MaxLength(255), "Address must be at most 255 characters"}}),
      Optional(
          "building", {Trim, ToLower},
          {{IsIn({"villa", "appartement"}), "Building must be either 'villa' or 'appartement'"}}),
      Optional("nationalId", {Trim},
               {{MaxLength(30), "National ID must be at most 30 characters"}}),
      Optional("bloodType", {Trim, ToUpper},
               {{IsIn({"A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"}),
                 "Blood type must be one of A+, A-, B+, B-, AB+, AB-, O+, O-"}}),
      Optional("photoUuid", {Trim}, {{IsUUID, "Photo UUID must be a valid UUID"}}),
      Optional("accountUuid", {Trim}, {{IsUUID, "Account UUID must be a valid UUID"}}),
      Optional("relation", {Trim, ToLower},
               {{MaxLength(50), "Relation must be at most 50 characters"}}),
      Optional("notes", {Trim}, {{MaxLength(5000), "Notes must be at most 5000 characters"}}),
      Optional("isActive", {}, {{IsBool, "isActive must be a boolean"}}),
      Optional("insuranceType", {Trim, ToLower},
               {{IsIn({"none", "cnas", "casnos"}), "Insurance type must be none, cnas or casnos"}}),
      Optional("insuranceNumber", {Trim},
               {{MaxLength(50), "Insurance number must be at most 50 characters"}}),
      Optional("insuranceHolderName", {Trim},
               {{MaxLength(200), "Insurance holder name must be at most 200 characters"}}),
      Optional("insuranceHolderRelation", {Trim, ToLower},
               {{IsIn({"self", "spouse", "child", "parent", "other"}),
                 "Insurance holder relation must be self, spouse, child, parent or other"}}),
      Optional("mutuelleName", {Trim},
               {{MaxLength(200), "Mutuelle name must be at most 200 characters"}}),
      Optional("mutuelleNumber", {Trim},
               {{MaxLength(50), "Mutuelle number must be at most 50 characters"}}),
      Optional("guardianName", {Trim},
               {{MaxLength(200), "Guardian name must be at most 200 characters"}}),
      Optional("guardianPhone", {Trim},
               {{MaxLength(20), "Guardian phone must be at most 20 characters"}}),
      Optional("guardianRelation", {Trim, ToLower},
               {{IsIn({"parent", "legal_guardian", "other"}),
                 "Guardian relation must be parent, legal_guardian or other"}}),
      Optional("consentOnFile", {}, {{IsBool, "consentOnFile must be a boolean"}}),
      Optional("consentDate", {Trim}, {{IsDate, "Consent date must be a valid date"}}),
  };
  return kRules;
}

// The uuid is the patient's own, so this table does not start from ChildRules.
const Rules& SetPatientActiveRules() {
  static const Rules kRules = {
      Required("uuid", {Trim},
               {{IsNotEmpty, "Patient UUID is required"},
                {IsUUID, "Patient UUID must be a valid UUID"}}),
      Required("isActive", {}, {{IsBool, "isActive must be a boolean"}}),
  };
  return kRules;
}

// The full order is uuid, patientUuid, then the rules listed here. Transforms run before the
// checks, so " Severe" is compared as "severe" and passes, while "deadly" fails.
const Rules& UpsertPatientAllergyRules() {
  static const Rules kRules = ChildRules({
      Required("allergen", {Trim},
               {{IsNotEmpty, "Allergen is required"},
                {MaxLength(150), "Allergen must be at most 150 characters"}}),
      Optional("reaction", {Trim}, {{MaxLength(255), "Reaction must be at most 255 characters"}}),
      Optional("severity", {Trim, ToLower},
               {{IsIn({"mild", "moderate", "severe", "unknown"}),
                 "Severity must be mild, moderate, severe or unknown"}}),
      Optional("notes", {Trim}, {{MaxLength(2000), "Notes must be at most 2000 characters"}}),
  });
  return kRules;
}

const Rules& UpsertPatientConditionRules() {
  static const Rules kRules = ChildRules({
      Required("condition", {Trim},
               {{IsNotEmpty, "Condition is required"},
                {MaxLength(150), "Condition must be at most 150 characters"}}),
      Optional("status", {Trim, ToLower},
               {{IsIn({"active", "resolved", "chronic"}),
                 "Status must be active, resolved or chronic"}}),
      Optional("diagnosedAt", {Trim},
               {{IsDate, "Diagnosis date must be a valid date (YYYY-MM-DD)"}}),
      Optional("notes", {Trim}, {{MaxLength(2000), "Notes must be at most 2000 characters"}}),
  });
  return kRules;
}

// type stands before title, so a body with an unlisted type and no title is told about the type.
const Rules& UpsertPatientMedicalHistoryRules() {
  static const Rules kRules = ChildRules({
      Optional("type", {Trim, ToLower},
               {{IsIn({"surgery", "injury", "hospitalization", "other"}),
                 "Type must be surgery, injury, hospitalization or other"}}),
      Required("title", {Trim},
               {{IsNotEmpty, "Title is required"},
                {MaxLength(200), "Title must be at most 200 characters"}}),
      Optional("eventDate", {Trim}, {{IsDate, "Event date must be a valid date (YYYY-MM-DD)"}}),
      Optional("description", {Trim},
               {{MaxLength(5000), "Description must be at most 5000 characters"}}),
      Optional("notes", {Trim}, {{MaxLength(2000), "Notes must be at most 2000 characters"}}),
  });
  return kRules;
}

// No field here has a fixed list or a date, so this request has no NormalizeListedValues overload.
// relationship is free text of up to 50 characters, unlike guardianRelation in the patient table.
const Rules& UpsertPatientEmergencyContactRules() {
  static const Rules kRules = ChildRules({
      Required("fullName", {Trim, ToTitleCase},
               {{IsNotEmpty, "Contact name is required"},
                {MaxLength(150), "Contact name must be at most 150 characters"}}),
      Optional("relationship", {Trim},
               {{MaxLength(50), "Relationship must be at most 50 characters"}}),
      Required("phone", {Trim},
               {{IsNotEmpty, "Contact phone is required"},
                {MaxLength(20), "Phone must be at most 20 characters"}}),
      Optional("isPrimary", {}, {{IsBool, "isPrimary must be a boolean"}}),
  });
  return kRules;
}

// The status list includes "active", which StopPatientMedicationRules leaves out. route is free
// text here but a fixed list for vaccinations, so a medication's route is not normalised.
const Rules& UpsertPatientMedicationRules() {
  static const Rules kRules = ChildRules({
      Required("drugName", {Trim},
               {{IsNotEmpty, "Drug name is required"},
                {MaxLength(200), "Drug name must be at most 200 characters"}}),
      Optional("dosage", {Trim}, {{MaxLength(100), "Dosage must be at most 100 characters"}}),
      Optional("frequency", {Trim}, {{MaxLength(100), "Frequency must be at most 100 characters"}}),
      Optional("route", {Trim}, {{MaxLength(50), "Route must be at most 50 characters"}}),
      Optional("instructions", {Trim},
               {{MaxLength(500), "Instructions must be at most 500 characters"}}),
      Optional("startedAt", {Trim}, {{IsDate, "Start date must be a valid date (YYYY-MM-DD)"}}),
      Optional("endedAt", {Trim}, {{IsDate, "End date must be a valid date (YYYY-MM-DD)"}}),
      Optional("status", {Trim, ToLower},
               {{IsIn({"active", "completed", "stopped"}),
                 "Status must be active, completed or stopped"}}),
      Optional("isChronic", {}, {{IsBool, "isChronic must be a boolean"}}),
      Optional("practitionerUuid", {Trim}, {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      Optional("prescriptionUuid", {Trim}, {{IsUUID, "Prescription UUID must be a valid UUID"}}),
      Optional("notes", {Trim}, {{MaxLength(2000), "Notes must be at most 2000 characters"}}),
  });
  return kRules;
}

// Addresses the medication itself by uuid, hence no patientUuid and no ChildRules. A body with the
// uuid alone passes: status and endedAt may both be missing, and code that runs after these rules
// has to cope with that.
const Rules& StopPatientMedicationRules() {
  static const Rules kRules = {
      Required("uuid", {Trim},
               {{IsNotEmpty, "Medication UUID is required"},
                {IsUUID, "Medication UUID must be a valid UUID"}}),
      Optional("status", {Trim, ToLower},
               {{IsIn({"completed", "stopped"}), "Status must be completed or stopped"}}),
      Optional("endedAt", {Trim}, {{IsDate, "End date must be a valid date (YYYY-MM-DD)"}}),
  };
  return kRules;
}

// administeredAt is checked in stages: absent gives "administeredAt is required", blanks give
// "Administered date is required", and "2025-13-01" is refused because there is no month 13.
const Rules& UpsertPatientVaccinationRules() {
  static const Rules kRules = ChildRules({
      Required("vaccineName", {Trim},
               {{IsNotEmpty, "Vaccine name is required"},
                {MaxLength(200), "Vaccine name must be at most 200 characters"}}),
      Optional("brand", {Trim}, {{MaxLength(100), "Brand must be at most 100 characters"}}),
      Optional("lotNumber", {Trim},
               {{MaxLength(100), "Lot number must be at most 100 characters"}}),
      Optional("doseNumber", {}, {{IsInt, "Dose number must be a whole number"}}),
      Optional("injectionSite", {Trim, ToLower},
               {{IsIn({"left_arm", "right_arm", "left_thigh", "right_thigh", "oral", "other"}),
                 "Injection site must be left_arm, right_arm, left_thigh, right_thigh, oral or "
                 "other"}}),
      Optional("route", {Trim, ToLower},
               {{IsIn({"im", "sc", "oral", "intradermal"}),
                 "Route must be im, sc, oral or intradermal"}}),
      Required("administeredAt", {Trim},
               {{IsNotEmpty, "Administered date is required"},
                {IsDate, "Administered date must be a valid date (YYYY-MM-DD)"}}),
      Optional("nextDoseDueAt", {Trim},
               {{IsDate, "Next dose date must be a valid date (YYYY-MM-DD)"}}),
      Optional("practitionerUuid", {Trim}, {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      Optional("appointmentUuid", {Trim}, {{IsUUID, "Appointment UUID must be a valid UUID"}}),
      Optional("adverseReaction", {Trim},
               {{MaxLength(500), "Adverse reaction must be at most 500 characters"}}),
      Optional("notes", {Trim}, {{MaxLength(2000), "Notes must be at most 2000 characters"}}),
  });
  return kRules;
}

// Covers the six list fields and the two dates of UpsertPatientRules, in the case their rules use:
// sex and blood type upper, the other lists lower. relation and email are lower-cased for their
// checks too, but have no fixed list and stay as sent. A list added to the table needs a line
// here. The calls touch separate fields, so their order is free.
void NormalizeListedValues(UpsertPatientRequest& r) {
  Canonical(r.sex, Case::kUpper);
  Canonical(r.building, Case::kLower);
  Canonical(r.blood_type, Case::kUpper);
  Canonical(r.insurance_type, Case::kLower);
  Canonical(r.insurance_holder_relation, Case::kLower);
  Canonical(r.guardian_relation, Case::kLower);
  TrimDate(r.date_of_birth);
  TrimDate(r.consent_date);
}

void NormalizeListedValues(UpsertPatientAllergyRequest& r) { Canonical(r.severity, Case::kLower); }

void NormalizeListedValues(UpsertPatientConditionRequest& r) {
  Canonical(r.status, Case::kLower);
  TrimDate(r.diagnosed_at);
}

void NormalizeListedValues(UpsertPatientMedicalHistoryRequest& r) {
  Canonical(r.type, Case::kLower);
  TrimDate(r.event_date);
}

// A medication without an end date keeps ended_at absent; route is left alone because its rule has
// no list.
void NormalizeListedValues(UpsertPatientMedicationRequest& r) {
  Canonical(r.status, Case::kLower);
  TrimDate(r.started_at);
  TrimDate(r.ended_at);
}

void NormalizeListedValues(StopPatientMedicationRequest& r) {
  Canonical(r.status, Case::kLower);
  TrimDate(r.ended_at);
}

void NormalizeListedValues(UpsertPatientVaccinationRequest& r) {
  Canonical(r.injection_site, Case::kLower);
  Canonical(r.route, Case::kLower);
  // The field's type picks the plain-string or the optional version of TrimDate. The table
  // requires this date; the next one may be absent or empty.
  TrimDate(r.administered_at);
  TrimDate(r.next_dose_due_at);
}

}  // namespace norvessa::routes::patients
