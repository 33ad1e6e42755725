/*
 * Runs the enrolment feed, lookup and apply statements through the shared query helpers, and
 * describes the same three for the statement registry, so each SQL constant is paired with its row
 * and parameter types once to run and once to describe.
 */
#include "core/database/models/sync_kinds/patient_convention_enrollments.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<PatientConventionEnrollment>> ListPatientConventionEnrollmentsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PatientConventionEnrollment>(db, kListPatientConventionEnrollmentsChangedSince,
                                                params);
}

// The bare uuid fills the statement's single placeholder, so this call needs no parameter struct.
Result<PatientConventionEnrollment> GetPatientConventionEnrollmentForSync(Dbtx& db,
                                                                          std::string_view uuid) {
  return QueryOne<PatientConventionEnrollment>(db, kGetPatientConventionEnrollmentForSync, uuid);
}

// A write refused by the statement's WHERE returns no row, which QueryOne reports as an error
// rather than as an empty success.
Result<PatientConventionEnrollment> ApplySyncedPatientConventionEnrollment(
    Dbtx& db, const ApplySyncedPatientConventionEnrollmentParams& params) {
  return QueryOne<PatientConventionEnrollment>(db, kApplySyncedPatientConventionEnrollment, params);
}

// The kind given for each statement has to agree with the :many or :one tag in its SQL text.
void AppendSyncPatientConventionEnrollmentStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PatientConventionEnrollment, ChangedSinceParams>(
      kListPatientConventionEnrollmentsChangedSince, StatementKind::kMany));
  out.push_back(Describe<PatientConventionEnrollment, std::string>(
      kGetPatientConventionEnrollmentForSync, StatementKind::kOne));
  out.push_back(Describe<PatientConventionEnrollment, ApplySyncedPatientConventionEnrollmentParams>(
      kApplySyncedPatientConventionEnrollment, StatementKind::kOne));
}

}  // namespace norvessa::models
