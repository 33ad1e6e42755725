#pragma once

// The payment line items kind: its two conversions, its traits and its row application. A
// conflict keeps the losing copy alone and raises no flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/payment_line_items.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/payment_line_items.h"

namespace norvessa::sync {

wire::PaymentLineItemRow paymentLineItemToRow(const models::PaymentLineItem& row);
Result<models::ApplySyncedPaymentLineItemParams> rowToApplySyncedPaymentLineItemParams(
    const wire::PaymentLineItemRow& r);

namespace kinds {
struct PaymentLineItems;
}

template <>
struct KindTraits<kinds::PaymentLineItems> {
  using Row = models::PaymentLineItem;
  using Wire = wire::PaymentLineItemRow;
  using Params = models::ApplySyncedPaymentLineItemParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("paymentLineItems");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  // The conflict line says "invoice line item", the others "payment line item".
  static constexpr KindTexts kTexts{
      "sync: failed to log invoice line item conflict {}: {}",
      "",
      "sync: failed to adopt server payment line item {} after rejection: {}",
      "sync: failed to apply pulled payment line item {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

Result<Applied> applySyncedPaymentLineItemRow(models::Queries& q,
                                              const wire::PaymentLineItemRow& row, bool adopt);

}  // namespace norvessa::sync
