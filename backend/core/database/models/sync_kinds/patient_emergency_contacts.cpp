/*
 * Binds the emergency contact SQL to its row and parameter types, both for running it through the
 * shared query helpers and for listing it in the statement registry.
 */
#include "core/database/models/sync_kinds/patient_emergency_contacts.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

// Returns at most one page. To go on, the caller passes the updated_at and id of the last row it
// received.
Result<std::vector<PatientEmergencyContact>> ListPatientEmergencyContactsChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PatientEmergencyContact>(db, kListPatientEmergencyContactsChangedSince, params);
}

Result<PatientEmergencyContact> GetPatientEmergencyContactForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<PatientEmergencyContact>(db, kGetPatientEmergencyContactForSync, uuid);
}

// Insert and replace look alike to the caller, as both return the row as it now stands in the
// table.
Result<PatientEmergencyContact> ApplySyncedPatientEmergencyContact(
    Dbtx& db, const ApplySyncedPatientEmergencyContactParams& params) {
  return QueryOne<PatientEmergencyContact>(db, kApplySyncedPatientEmergencyContact, params);
}

// Appends to the list and leaves earlier entries in place, so several kinds can fill the same
// vector in turn.
void AppendSyncPatientEmergencyContactStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PatientEmergencyContact, ChangedSinceParams>(
      kListPatientEmergencyContactsChangedSince, StatementKind::kMany));
  out.push_back(Describe<PatientEmergencyContact, std::string>(kGetPatientEmergencyContactForSync,
                                                               StatementKind::kOne));
  out.push_back(Describe<PatientEmergencyContact, ApplySyncedPatientEmergencyContactParams>(
      kApplySyncedPatientEmergencyContact, StatementKind::kOne));
}

}  // namespace norvessa::models
