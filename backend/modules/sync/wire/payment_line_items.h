#pragma once

// The payment line items kind's wire record: one billed line of a payment, naming the
// visit service it came from when it came from one.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PaymentLineItemRow {
  std::string id;
  std::string paymentId;
  std::optional<std::string> visitServiceId;
  std::string label;
  std::string category;
  double unitPrice = 0;
  std::int64_t quantity = 0;
  double lineTotal = 0;
  std::string coveredBy;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const PaymentLineItemRow&) const = default;
  NV_JSON_FIELDS(PaymentLineItemRow, NV_FIELD("id", id), NV_FIELD("paymentId", paymentId),
                 NV_FIELD_OMITEMPTY("visitServiceId", visitServiceId), NV_FIELD("label", label),
                 NV_FIELD("category", category), NV_FIELD("unitPrice", unitPrice),
                 NV_FIELD("quantity", quantity), NV_FIELD("lineTotal", lineTotal),
                 NV_FIELD("coveredBy", coveredBy), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
