#pragma once

// The payment revisions kind: its two conversions, its traits and its row application. An
// append-only kind: a revision present here stays as it is, whatever a copy of it holds.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/payment_revisions.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/payment_revisions.h"

namespace norvessa::sync {

wire::PaymentRevisionRow paymentRevisionToRow(const models::PaymentRevision& row);
Result<models::ApplySyncedPaymentRevisionParams> rowToApplySyncedPaymentRevisionParams(
    const wire::PaymentRevisionRow& r);

namespace kinds {
struct PaymentRevisions;
}

template <>
struct KindTraits<kinds::PaymentRevisions> {
  using Row = models::PaymentRevision;
  using Wire = wire::PaymentRevisionRow;
  using Params = models::ApplySyncedPaymentRevisionParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("paymentRevisions");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log payment revision conflict {}: {}",
      "",
      "sync: failed to adopt server payment revision {} after rejection: {}",
      "sync: failed to apply pulled payment revision {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// Written, or not written when a revision of that uuid is present.
Result<Applied> applySyncedPaymentRevisionRow(models::Queries& q,
                                              const wire::PaymentRevisionRow& row);

}  // namespace norvessa::sync
