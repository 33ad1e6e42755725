#pragma once

// The patient_medications kind (a medication on a patient's record): newer wins, conflicts logged
// with the losing copy alone, no flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/patient_medications.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/patient_medications.h"

namespace norvessa::sync {

namespace kinds {
struct PatientMedications;
}

wire::PatientMedicationRow patientMedicationToRow(const models::PatientMedication& row);
Result<models::ApplySyncedPatientMedicationParams> rowToApplySyncedPatientMedicationParams(
    const wire::PatientMedicationRow& row);

template <>
struct KindTraits<kinds::PatientMedications> {
  using Row = models::PatientMedication;
  using Wire = wire::PatientMedicationRow;
  using Params = models::ApplySyncedPatientMedicationParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("patientMedications");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log patient medication conflict {}: {}",
      "",
      "sync: failed to adopt server patient medication {} after rejection: {}",
      "sync: failed to apply pulled patient medication {}: {}",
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
Result<Applied> applySyncedPatientMedicationRow(models::Queries& q,
                                                const wire::PatientMedicationRow& row, bool adopt);

}  // namespace norvessa::sync
