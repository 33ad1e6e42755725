#pragma once

// The payment revisions kind's wire record: one entry of a payment's append-only history.
// `lineItemsSnapshot` is the stored JSON text as a quoted string, never parsed.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PaymentRevisionRow {
  std::string id;
  std::string paymentId;
  std::string reason;
  std::optional<std::string> triggeredByEmployeeId;
  std::string lineItemsSnapshot;
  double subtotalAmount = 0;
  double surchargeAmount = 0;
  double totalAmount = 0;
  double patientShareAmount = 0;
  double insurerShareAmount = 0;
  double mutuelleShareAmount = 0;
  std::string createdAt;

  bool operator==(const PaymentRevisionRow&) const = default;
  NV_JSON_FIELDS(PaymentRevisionRow, NV_FIELD("id", id), NV_FIELD("paymentId", paymentId),
                 NV_FIELD("reason", reason),
                 NV_FIELD_OMITEMPTY("triggeredByEmployeeId", triggeredByEmployeeId),
                 NV_FIELD("lineItemsSnapshot", lineItemsSnapshot),
                 NV_FIELD("subtotalAmount", subtotalAmount),
                 NV_FIELD("surchargeAmount", surchargeAmount), NV_FIELD("totalAmount", totalAmount),
                 NV_FIELD("patientShareAmount", patientShareAmount),
                 NV_FIELD("insurerShareAmount", insurerShareAmount),
                 NV_FIELD("mutuelleShareAmount", mutuelleShareAmount),
                 NV_FIELD("createdAt", createdAt))
};

}  // namespace norvessa::sync::wire
