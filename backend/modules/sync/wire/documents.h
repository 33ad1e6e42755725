/*
 * Declares the record of an issued document, carrying its full text along with the ids of the rows
 * it refers to.
 */
#pragma once

// The documents kind's wire record (a document issued to a patient).

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct DocumentRow {
  std::string id;
  std::string documentNumber;
  std::string patientId;
  std::string practitionerId;
  // These three links may each be absent on their own. The kinds they name, like patients and
  // practitioners, have lower places in kKinds than documents (23).
  std::optional<std::string> consultationId;
  std::optional<std::string> appointmentId;
  std::optional<std::string> templateId;
  std::string docType;
  std::string title;
  // The text travels in the record itself, so reading it does not depend on templateId being set
  // or on the template row.
  std::string body;
  std::string issuedAt;
  // The reason and the time are separate optionals: the struct accepts one without the other, so
  // code that needs both must check both.
  std::optional<std::string> voidReason;
  std::optional<std::string> voidedAt;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const DocumentRow&) const = default;
  NV_JSON_FIELDS(DocumentRow, NV_FIELD("id", id), NV_FIELD("documentNumber", documentNumber),
                 NV_FIELD("patientId", patientId), NV_FIELD("practitionerId", practitionerId),
                 NV_FIELD_OMITEMPTY("consultationId", consultationId),
                 NV_FIELD_OMITEMPTY("appointmentId", appointmentId),
                 NV_FIELD_OMITEMPTY("templateId", templateId), NV_FIELD("docType", docType),
                 NV_FIELD("title", title), NV_FIELD("body", body), NV_FIELD("issuedAt", issuedAt),
                 NV_FIELD_OMITEMPTY("voidReason", voidReason),
                 NV_FIELD_OMITEMPTY("voidedAt", voidedAt), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
