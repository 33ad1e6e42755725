/*
 * Carries a practitioner's public and contact details as one flat JSON object, where only the id,
 * name, active flag and timestamps are required members. Details kept on the station have no
 * member here, so this record cannot transport them.
 */
#pragma once

// The practitioners kind's wire record. The practitioner's Arabic texts,
// pictures and employee link stay on the station.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PractitionerRow {
  std::string id;
  std::string fullName;
  std::optional<std::string> specialty;
  std::optional<std::string> title;
  std::optional<std::string> ordreNumber;
  std::optional<std::string> phoneNumber;
  std::optional<std::string> secondaryPhoneNumber;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> bio;
  // Unset means the figure is not known and leaves the key out; 0 is a value of its own and
  // compares unequal to unset.
  std::optional<std::int64_t> yearsOfExperience;
  // Goes out even when false, so that deactivating a practitioner reaches the reader as a value
  // and not as a missing key.
  bool isActive = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  bool operator==(const PractitionerRow&) const = default;

  NV_JSON_FIELDS(PractitionerRow, NV_FIELD("id", id), NV_FIELD("fullName", fullName),
                 NV_FIELD_OMITEMPTY("specialty", specialty), NV_FIELD_OMITEMPTY("title", title),
                 NV_FIELD_OMITEMPTY("ordreNumber", ordreNumber),
                 NV_FIELD_OMITEMPTY("phoneNumber", phoneNumber),
                 NV_FIELD_OMITEMPTY("secondaryPhoneNumber", secondaryPhoneNumber),
                 NV_FIELD_OMITEMPTY("email", email), NV_FIELD_OMITEMPTY("address", address),
                 NV_FIELD_OMITEMPTY("bio", bio),
                 NV_FIELD_OMITEMPTY("yearsOfExperience", yearsOfExperience),
                 NV_FIELD("isActive", isActive), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
