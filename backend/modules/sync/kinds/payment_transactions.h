#pragma once

// The payment transactions kind: its two conversions, its traits and its row application.
// A reviewable kind with no flag of its own: a conflict keeps both copies and raises the flag
// of the payment the cloud's copy names, so it shows on that payment.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/payment_transactions.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/payment_transactions.h"

namespace norvessa::sync {

wire::PaymentTransactionRow paymentTransactionToRow(const models::PaymentTransaction& row);
Result<models::ApplySyncedPaymentTransactionParams> rowToApplySyncedPaymentTransactionParams(
    const wire::PaymentTransactionRow& r);

// A transaction's conflict shown on its payment: that payment's flag. No local payment of
// that uuid flags nothing and is no error.
Status flagPaymentTransactionConflict(models::Queries& q, std::string_view payment_uuid);

namespace kinds {
struct PaymentTransactions;
}

template <>
struct KindTraits<kinds::PaymentTransactions> {
  using Row = models::PaymentTransaction;
  using Wire = wire::PaymentTransactionRow;
  using Params = models::ApplySyncedPaymentTransactionParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("paymentTransactions");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kSnapshotsAndFlags;
  static constexpr KindTexts kTexts{
      "sync: failed to log payment transaction conflict {}: {}",
      "sync: failed to flag payment transaction conflict {}: {}",
      "sync: failed to adopt server payment transaction {} after rejection: {}",
      "sync: failed to apply pulled payment transaction {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
  static Status Flag(models::Queries& q, const Wire& record);
};

Result<Applied> applySyncedPaymentTransactionRow(models::Queries& q,
                                                 const wire::PaymentTransactionRow& row,
                                                 bool adopt);

}  // namespace norvessa::sync
