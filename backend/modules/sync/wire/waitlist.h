/*
 * Declares the record for one waiting list entry, tying a patient to optional links, a preferred
 * time and a count of contacts. The field list drives both writing and reading, so a member
 * missing from it would neither be sent nor filled in.
 */
#pragma once

// The waiting list kind's wire record: one entry of the list.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct WaitlistRow {
  std::string id;
  std::string patientId;
  std::optional<std::string> practitionerId;
  std::string priority;
  std::string status;
  std::string visitType;
  std::optional<std::string> reason;
  std::optional<std::string> preferredFrom;
  std::optional<std::string> preferredTo;
  std::string preferredPeriod;
  std::optional<std::string> lastContactedAt;
  // Written even when 0, while lastContactedAt is left out when unset; an entry nobody has
  // contacted therefore carries the count without a time.
  std::int64_t contactAttempts = 0;
  std::optional<std::string> appointmentId;
  std::optional<std::string> notes;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  bool operator==(const WaitlistRow&) const = default;

  // Members that are std::optional use the OMITEMPTY form and the rest the always-written form;
  // keep the two in step when a member changes type.
  NV_JSON_FIELDS(WaitlistRow, NV_FIELD("id", id), NV_FIELD("patientId", patientId),
                 NV_FIELD_OMITEMPTY("practitionerId", practitionerId),
                 NV_FIELD("priority", priority), NV_FIELD("status", status),
                 NV_FIELD("visitType", visitType), NV_FIELD_OMITEMPTY("reason", reason),
                 NV_FIELD_OMITEMPTY("preferredFrom", preferredFrom),
                 NV_FIELD_OMITEMPTY("preferredTo", preferredTo),
                 NV_FIELD("preferredPeriod", preferredPeriod),
                 NV_FIELD_OMITEMPTY("lastContactedAt", lastContactedAt),
                 NV_FIELD("contactAttempts", contactAttempts),
                 NV_FIELD_OMITEMPTY("appointmentId", appointmentId),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
