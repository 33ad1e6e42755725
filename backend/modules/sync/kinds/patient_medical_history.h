#pragma once

// The patient medical history kind: a patient's past events, newer wins, conflicts logged
// with the losing copy alone and no flag.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/patient_medical_history.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/patient_medical_history.h"

namespace norvessa::sync {

wire::PatientMedicalHistoryRow patientMedicalHistoryToRow(const models::PatientMedicalHistory& row);
// The bookkeeping times brought to the stored form; `eventDate` as received.
Result<models::ApplySyncedPatientMedicalHistoryParams> rowToApplySyncedPatientMedicalHistoryParams(
    const wire::PatientMedicalHistoryRow& r);

namespace kinds {
struct PatientMedicalHistory;
}

template <>
struct KindTraits<kinds::PatientMedicalHistory> {
  using Row = models::PatientMedicalHistory;
  using Wire = wire::PatientMedicalHistoryRow;
  using Params = models::ApplySyncedPatientMedicalHistoryParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("patientMedicalHistory");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log medical history conflict {}: {}",
      "",
      "sync: failed to adopt server medical history {} after rejection: {}",
      "sync: failed to apply pulled medical history {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The medical history member's row application.
Result<Applied> applySyncedPatientMedicalHistoryRow(models::Queries& q,
                                                    const wire::PatientMedicalHistoryRow& row,
                                                    bool adopt);

}  // namespace norvessa::sync
