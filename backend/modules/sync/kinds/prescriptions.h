#pragma once

// The prescriptions kind (a prescription written in a consultation): newer wins, conflicts logged
// with the losing copy alone, no flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/prescriptions.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/prescriptions.h"

namespace norvessa::sync {

namespace kinds {
struct Prescriptions;
}

wire::PrescriptionRow prescriptionToRow(const models::Prescription& row);
Result<models::ApplySyncedPrescriptionParams> rowToApplySyncedPrescriptionParams(
    const wire::PrescriptionRow& row);

template <>
struct KindTraits<kinds::Prescriptions> {
  using Row = models::Prescription;
  using Wire = wire::PrescriptionRow;
  using Params = models::ApplySyncedPrescriptionParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("prescriptions");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log prescription conflict {}: {}",
      "",
      "sync: failed to adopt server prescription {} after rejection: {}",
      "sync: failed to apply pulled prescription {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// Written or not written; an error when the conversion or the store refused the record
// (nothing written then). `adopt` writes on an equal time too.
Result<Applied> applySyncedPrescriptionRow(models::Queries& q, const wire::PrescriptionRow& row,
                                           bool adopt);

}  // namespace norvessa::sync
