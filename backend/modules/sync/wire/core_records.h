#pragma once

// The wire records of the clinic's core records: patients, appointments and consultations.
// Keys in the order written; an optional key is left out when the local column is NULL
// (an empty text is a value and is written); booleans are true exactly for a stored 1.
// `languages` is the stored JSON embedded as a value, left out when the text is NULL,
// empty or not JSON.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PatientRow {
  std::string id;
  std::string firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> dateOfBirth;
  std::optional<std::int64_t> age;
  std::optional<std::string> sex;
  std::optional<std::string> phoneNumber;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> building;
  std::optional<std::string> nationalId;
  std::optional<std::string> bloodType;
  std::optional<std::string> insuranceType;
  std::optional<std::string> insuranceNumber;
  std::optional<std::string> insuranceHolderName;
  std::optional<std::string> insuranceHolderRelation;
  std::optional<std::string> mutuelleName;
  std::optional<std::string> mutuelleNumber;
  std::optional<std::string> guardianName;
  std::optional<std::string> guardianPhone;
  std::optional<std::string> guardianRelation;
  bool consentOnFile = false;
  std::optional<std::string> consentDate;
  std::optional<Json> languages;  // never holds null
  std::optional<std::string> photoId;
  std::optional<std::string> portalAccountId;
  std::optional<std::string> relation;
  std::optional<std::string> notes;
  bool isActive = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const PatientRow&) const = default;
  NV_JSON_FIELDS(PatientRow, NV_FIELD("id", id), NV_FIELD("firstName", firstName),
                 NV_FIELD_OMITEMPTY("lastName", lastName),
                 NV_FIELD_OMITEMPTY("dateOfBirth", dateOfBirth), NV_FIELD_OMITEMPTY("age", age),
                 NV_FIELD_OMITEMPTY("sex", sex), NV_FIELD_OMITEMPTY("phoneNumber", phoneNumber),
                 NV_FIELD_OMITEMPTY("email", email), NV_FIELD_OMITEMPTY("address", address),
                 NV_FIELD_OMITEMPTY("building", building),
                 NV_FIELD_OMITEMPTY("nationalId", nationalId),
                 NV_FIELD_OMITEMPTY("bloodType", bloodType),
                 NV_FIELD_OMITEMPTY("insuranceType", insuranceType),
                 NV_FIELD_OMITEMPTY("insuranceNumber", insuranceNumber),
                 NV_FIELD_OMITEMPTY("insuranceHolderName", insuranceHolderName),
                 NV_FIELD_OMITEMPTY("insuranceHolderRelation", insuranceHolderRelation),
                 NV_FIELD_OMITEMPTY("mutuelleName", mutuelleName),
                 NV_FIELD_OMITEMPTY("mutuelleNumber", mutuelleNumber),
                 NV_FIELD_OMITEMPTY("guardianName", guardianName),
                 NV_FIELD_OMITEMPTY("guardianPhone", guardianPhone),
                 NV_FIELD_OMITEMPTY("guardianRelation", guardianRelation),
                 NV_FIELD("consentOnFile", consentOnFile),
                 NV_FIELD_OMITEMPTY("consentDate", consentDate),
                 NV_FIELD_OMITEMPTY("languages", languages),
                 NV_FIELD_OMITEMPTY("photoId", photoId),
                 NV_FIELD_OMITEMPTY("portalAccountId", portalAccountId),
                 NV_FIELD_OMITEMPTY("relation", relation), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD("isActive", isActive), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

struct AppointmentRow {
  std::string id;
  std::string patientId;
  std::string practitionerId;
  std::optional<std::string> scheduledAt;
  std::string status;
  std::string visitType;
  std::optional<std::string> arrivedAt;
  std::optional<std::string> notes;
  bool isActive = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const AppointmentRow&) const = default;
  NV_JSON_FIELDS(AppointmentRow, NV_FIELD("id", id), NV_FIELD("patientId", patientId),
                 NV_FIELD("practitionerId", practitionerId),
                 NV_FIELD_OMITEMPTY("scheduledAt", scheduledAt), NV_FIELD("status", status),
                 NV_FIELD("visitType", visitType), NV_FIELD_OMITEMPTY("arrivedAt", arrivedAt),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("isActive", isActive),
                 NV_FIELD("createdAt", createdAt), NV_FIELD("updatedAt", updatedAt),
                 NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

// The vital signs travel as the texts stored.
struct ConsultationRow {
  std::string id;
  std::string patientId;
  std::optional<std::string> appointmentId;
  std::string practitionerId;
  std::string consultationDate;
  std::optional<std::string> followUpDate;
  std::optional<std::string> weight;
  std::optional<std::string> height;
  std::optional<std::string> bloodPressure;
  std::optional<std::string> temperature;
  std::optional<std::string> motif;
  std::optional<std::string> examNotes;
  std::optional<std::string> diagnosis;
  std::optional<std::string> plan;
  bool isActive = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const ConsultationRow&) const = default;
  NV_JSON_FIELDS(ConsultationRow, NV_FIELD("id", id), NV_FIELD("patientId", patientId),
                 NV_FIELD_OMITEMPTY("appointmentId", appointmentId),
                 NV_FIELD("practitionerId", practitionerId),
                 NV_FIELD("consultationDate", consultationDate),
                 NV_FIELD_OMITEMPTY("followUpDate", followUpDate),
                 NV_FIELD_OMITEMPTY("weight", weight), NV_FIELD_OMITEMPTY("height", height),
                 NV_FIELD_OMITEMPTY("bloodPressure", bloodPressure),
                 NV_FIELD_OMITEMPTY("temperature", temperature),
                 NV_FIELD_OMITEMPTY("motif", motif), NV_FIELD_OMITEMPTY("examNotes", examNotes),
                 NV_FIELD_OMITEMPTY("diagnosis", diagnosis), NV_FIELD_OMITEMPTY("plan", plan),
                 NV_FIELD("isActive", isActive), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

// A stored JSON text as a wire JSON value: absent when NULL, empty or not JSON.
std::optional<Json> EmbeddedJson(const std::optional<std::string>& text);
// A received JSON value as its stored text: NULL when absent, null or the empty text.
std::optional<std::string> JsonText(const std::optional<Json>& value);

// Why a record does not decode as the kind's wire record; empty when it does.
std::optional<std::string> CheckPatientRow(const Json& record);
std::optional<std::string> CheckAppointmentRow(const Json& record);
std::optional<std::string> CheckConsultationRow(const Json& record);

}  // namespace norvessa::sync::wire
