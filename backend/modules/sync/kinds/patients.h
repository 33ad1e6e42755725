#pragma once

// The patients kind: its two conversions, its traits and its row application.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/patients.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/patients.h"

namespace norvessa::sync {

wire::PatientRow patientToRow(const models::Patient& row);
// The bookkeeping times brought to the stored form, every other time as received.
Result<models::ApplySyncedPatientParams> rowToApplySyncedPatientParams(const wire::PatientRow& r);

namespace kinds {
struct Patients;
}

// Conflicts keep both copies and raise the patient's own flag.
template <>
struct KindTraits<kinds::Patients> {
  using Row = models::Patient;
  using Wire = wire::PatientRow;
  using Params = models::ApplySyncedPatientParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("patients");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kSnapshotsAndFlags;
  static constexpr KindTexts kTexts{
      "sync: failed to log patient conflict {}: {}",
      "sync: failed to flag patient conflict {}: {}",
      "sync: failed to adopt server patient {} after rejection: {}",
      "sync: failed to apply pulled patient {}: {}",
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
Result<Applied> applySyncedPatientRow(models::Queries& q, const wire::PatientRow& row, bool adopt);

}  // namespace norvessa::sync
