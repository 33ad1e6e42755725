#pragma once

// The patient conditions kind: a patient's diagnosed conditions, newer wins, conflicts
// logged with the losing copy alone and no flag.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/patient_conditions.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/patient_conditions.h"

namespace norvessa::sync {

wire::PatientConditionRow patientConditionToRow(const models::PatientCondition& row);
// The bookkeeping times brought to the stored form; `diagnosedAt` as received.
Result<models::ApplySyncedPatientConditionParams> rowToApplySyncedPatientConditionParams(
    const wire::PatientConditionRow& r);

namespace kinds {
struct PatientConditions;
}

template <>
struct KindTraits<kinds::PatientConditions> {
  using Row = models::PatientCondition;
  using Wire = wire::PatientConditionRow;
  using Params = models::ApplySyncedPatientConditionParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("patientConditions");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log patient condition conflict {}: {}",
      "",
      "sync: failed to adopt server patient condition {} after rejection: {}",
      "sync: failed to apply pulled patient condition {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The patient condition member's row application.
Result<Applied> applySyncedPatientConditionRow(models::Queries& q,
                                               const wire::PatientConditionRow& row, bool adopt);

}  // namespace norvessa::sync
