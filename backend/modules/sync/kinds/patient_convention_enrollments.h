#pragma once

// The patient_convention_enrollments kind (a patient's enrolment in a payer convention): newer
// wins, conflicts logged with the losing copy alone, no flag.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/patient_convention_enrollments.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/patient_convention_enrollments.h"

namespace norvessa::sync {

namespace kinds {
struct PatientConventionEnrollments;
}

wire::PatientConventionEnrollmentRow patientConventionEnrollmentToRow(
    const models::PatientConventionEnrollment& row);
Result<models::ApplySyncedPatientConventionEnrollmentParams>
rowToApplySyncedPatientConventionEnrollmentParams(const wire::PatientConventionEnrollmentRow& row);

template <>
struct KindTraits<kinds::PatientConventionEnrollments> {
  using Row = models::PatientConventionEnrollment;
  using Wire = wire::PatientConventionEnrollmentRow;
  using Params = models::ApplySyncedPatientConventionEnrollmentParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("patientConventionEnrollments");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log patient convention enrollment conflict {}: {}",
      "",
      "sync: failed to adopt server patient convention enrollment {} after rejection: {}",
      "sync: failed to apply pulled patient convention enrollment {}: {}",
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
Result<Applied> applySyncedPatientConventionEnrollmentRow(
    models::Queries& q, const wire::PatientConventionEnrollmentRow& row, bool adopt);

}  // namespace norvessa::sync
