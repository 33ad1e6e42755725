#pragma once

// The payments kind (batch key "invoices"): its two conversions, its traits and its row
// application. A reviewable kind: a conflict keeps both copies and raises the payment's flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/payments.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/payments.h"

namespace norvessa::sync {

// `issuedAt` is the payment's `created_at` as stored; the flag does not travel.
wire::PaymentRow paymentToRow(const models::Payment& row);
// The bookkeeping times brought to the stored form, every other time as received;
// `issuedAt` is read and dropped.
Result<models::ApplySyncedPaymentParams> rowToApplySyncedPaymentParams(const wire::PaymentRow& r);

namespace kinds {
struct Payments;
}

template <>
struct KindTraits<kinds::Payments> {
  using Row = models::Payment;
  using Wire = wire::PaymentRow;
  using Params = models::ApplySyncedPaymentParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("invoices");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kSnapshotsAndFlags;
  static constexpr KindTexts kTexts{
      "sync: failed to log payment conflict {}: {}",
      "sync: failed to flag payment conflict {}: {}",
      "sync: failed to adopt server payment {} after rejection: {}",
      "sync: failed to apply pulled payment {}: {}",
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

// Written or not written; an error when the conversion or the store refused the record
// (nothing written then). `adopt` writes on an equal time too.
Result<Applied> applySyncedPaymentRow(models::Queries& q, const wire::PaymentRow& row, bool adopt);

}  // namespace norvessa::sync
