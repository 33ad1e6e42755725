#pragma once

// The payment transactions kind's wire record: a payment step or its reversal. A soft-deleted
// step travels like any change, with `deletedAt` set.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

struct PaymentTransactionRow {
  std::string id;
  std::string paymentId;
  double amount = 0;
  std::string paymentMethod;
  std::string paymentDate;
  std::optional<std::string> notes;
  std::optional<std::string> reversesTransactionId;
  bool isActive = false;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;

  bool operator==(const PaymentTransactionRow&) const = default;
  NV_JSON_FIELDS(PaymentTransactionRow, NV_FIELD("id", id), NV_FIELD("paymentId", paymentId),
                 NV_FIELD("amount", amount), NV_FIELD("paymentMethod", paymentMethod),
                 NV_FIELD("paymentDate", paymentDate), NV_FIELD_OMITEMPTY("notes", notes),
                 NV_FIELD_OMITEMPTY("reversesTransactionId", reversesTransactionId),
                 NV_FIELD("isActive", isActive), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
