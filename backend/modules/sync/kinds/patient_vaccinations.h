#pragma once

// The patient vaccinations kind: the doses a patient received, newer wins, conflicts logged
// with the losing copy alone and no flag.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/patient_vaccinations.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/patient_vaccinations.h"

namespace norvessa::sync {

wire::PatientVaccinationRow patientVaccinationToRow(const models::PatientVaccination& row);
// The bookkeeping times, then `administeredAt` and `nextDoseDueAt`, brought to the
// stored form.
Result<models::ApplySyncedPatientVaccinationParams> rowToApplySyncedPatientVaccinationParams(
    const wire::PatientVaccinationRow& r);

namespace kinds {
struct PatientVaccinations;
}

template <>
struct KindTraits<kinds::PatientVaccinations> {
  using Row = models::PatientVaccination;
  using Wire = wire::PatientVaccinationRow;
  using Params = models::ApplySyncedPatientVaccinationParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("patientVaccinations");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log vaccination conflict {}: {}",
      "",
      "sync: failed to adopt server vaccination {} after rejection: {}",
      "sync: failed to apply pulled vaccination {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The vaccination member's row application.
Result<Applied> applySyncedPatientVaccinationRow(models::Queries& q,
                                                 const wire::PatientVaccinationRow& row,
                                                 bool adopt);

}  // namespace norvessa::sync
