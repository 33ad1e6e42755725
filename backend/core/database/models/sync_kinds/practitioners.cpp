/*
 * Runs the three practitioner sync statements and describes them for the statement registry. Each
 * function pairs a SQL constant from the header with its parameters and the row type Practitioner,
 * then leaves the work to QueryMany or QueryOne.
 */
#include "core/database/models/sync_kinds/practitioners.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Practitioner>> ListPractitionersChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params) {
  return QueryMany<Practitioner>(db, kListPractitionersChangedSince, params);
}

Result<Practitioner> ApplySyncedPractitioner(Dbtx& db,
                                             const ApplySyncedPractitionerParams& params) {
  return QueryOne<Practitioner>(db, kApplySyncedPractitioner, params);
}

Result<Practitioner> GetPractitionerByUUIDIncludingDeleted(Dbtx& db, std::string_view uuid) {
  return QueryOne<Practitioner>(db, kGetPractitionerByUUIDIncludingDeleted, uuid);
}

// Appends after whatever out already holds. The row type, parameter type and kind given here must
// agree with the functions above, or the description no longer fits the real call.
void AppendSyncPractitionerStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Practitioner, ChangedSinceParams>(kListPractitionersChangedSince,
                                                           StatementKind::kMany));
  out.push_back(Describe<Practitioner, ApplySyncedPractitionerParams>(kApplySyncedPractitioner,
                                                                      StatementKind::kOne));
  out.push_back(Describe<Practitioner, std::string>(kGetPractitionerByUUIDIncludingDeleted,
                                                    StatementKind::kOne));
}

}  // namespace norvessa::models
