#pragma once

// The payments kind's wire record (batch key "invoices"). `issuedAt` is the one key no local
// column holds: a pushed payment carries its `created_at` there, and a record applied reads
// it and drops it. Amounts travel as JSON numbers in DA; the record carries its own status,
// which nothing here recomputes. The conflict flag stays on the station.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PaymentRow {
  std::string id;
  std::string paymentNumber;
  std::string appointmentId;
  std::string patientId;
  std::string practitionerId;
  std::optional<std::string> consultationId;
  std::optional<std::string> conventionId;
  double subtotalAmount = 0;
  double surchargeAmount = 0;
  double totalAmount = 0;
  double patientShareAmount = 0;
  double insurerShareAmount = 0;
  double mutuelleShareAmount = 0;
  double amountPaid = 0;
  std::string status;
  std::optional<std::string> insurerClaimReference;
  std::string insurerClaimStatus;
  std::string issuedAt;
  std::optional<std::string> notes;
  std::optional<std::string> cancelledAt;
  std::optional<std::string> cancelReason;
  double discountAmount = 0;
  std::optional<std::string> discountReason;
  std::optional<std::string> discountedByEmployeeId;
  std::optional<std::string> discountedAt;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const PaymentRow&) const = default;
  NV_JSON_FIELDS(PaymentRow, NV_FIELD("id", id), NV_FIELD("paymentNumber", paymentNumber),
                 NV_FIELD("appointmentId", appointmentId), NV_FIELD("patientId", patientId),
                 NV_FIELD("practitionerId", practitionerId),
                 NV_FIELD_OMITEMPTY("consultationId", consultationId),
                 NV_FIELD_OMITEMPTY("conventionId", conventionId),
                 NV_FIELD("subtotalAmount", subtotalAmount),
                 NV_FIELD("surchargeAmount", surchargeAmount), NV_FIELD("totalAmount", totalAmount),
                 NV_FIELD("patientShareAmount", patientShareAmount),
                 NV_FIELD("insurerShareAmount", insurerShareAmount),
                 NV_FIELD("mutuelleShareAmount", mutuelleShareAmount),
                 NV_FIELD("amountPaid", amountPaid), NV_FIELD("status", status),
                 NV_FIELD_OMITEMPTY("insurerClaimReference", insurerClaimReference),
                 NV_FIELD("insurerClaimStatus", insurerClaimStatus), NV_FIELD("issuedAt", issuedAt),
                 NV_FIELD_OMITEMPTY("notes", notes), NV_FIELD_OMITEMPTY("cancelledAt", cancelledAt),
                 NV_FIELD_OMITEMPTY("cancelReason", cancelReason),
                 NV_FIELD("discountAmount", discountAmount),
                 NV_FIELD_OMITEMPTY("discountReason", discountReason),
                 NV_FIELD_OMITEMPTY("discountedByEmployeeId", discountedByEmployeeId),
                 NV_FIELD_OMITEMPTY("discountedAt", discountedAt), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
