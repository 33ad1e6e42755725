/*
 * Carries a patient's identity, contact, insurance, guardian and consent details as one flat JSON
 * object. Most details are optional and their keys are left out when unset, so a sparse patient
 * makes a small record. The field list at the end ties each member to its key for both directions;
 * the default equality compares the same members in memory.
 */
#pragma once

// The patients kind's wire record. `languages` is the stored JSON embedded as a value
// (json_value.h), left out when the text is NULL, empty or not JSON: a text that is not JSON
// cannot travel as a value, and it stays on this station rather than stopping the batch.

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
  // Held on its own beside dateOfBirth, and nothing here computes one from the other. An unset age
  // leaves the key out, while an age of 0 is a real value.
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
  // Not optional, so missing consent travels as false. The record does not tie it to consentDate:
  // either can be set without the other.
  bool consentOnFile = false;
  std::optional<std::string> consentDate;
  // Absence has a single form, the unset optional. A JSON null held here would be a second one,
  // and two rows without languages could then compare unequal. A stored text of ["fr","ar"]
  // travels as an array of two strings, not as a quoted string.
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
  // A new member needs an entry here as well as its declaration: equality picks it up by itself,
  // but without an entry it would not be written or read. Optional members take the OMITEMPTY
  // form.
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
                 NV_FIELD_OMITEMPTY("languages", languages), NV_FIELD_OMITEMPTY("photoId", photoId),
                 NV_FIELD_OMITEMPTY("portalAccountId", portalAccountId),
                 NV_FIELD_OMITEMPTY("relation", relation), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD("isActive", isActive), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
