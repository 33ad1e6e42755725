/*
 * Runs the consultation sync statements and lists them with their row and parameter types. Each
 * function hands its statement text and parameters to a query helper that yields Consultation
 * rows.
 */
#include "core/database/models/sync_kinds/consultations.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Consultation>> ListConsultationsChangedSince(Dbtx& db,
                                                                const ChangedSinceParams& params) {
  return QueryMany<Consultation>(db, kListConsultationsChangedSince, params);
}

Result<Consultation> GetConsultationForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<Consultation>(db, kGetConsultationForSync, uuid);
}

// RETURNING makes the write also the read, so no second query is needed to get the stored row.
Result<Consultation> ApplySyncedConsultation(Dbtx& db,
                                             const ApplySyncedConsultationParams& params) {
  return QueryOne<Consultation>(db, kApplySyncedConsultation, params);
}

// The types given to Describe must stay the same as those the functions above use.
void AppendSyncConsultationStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Consultation, ChangedSinceParams>(kListConsultationsChangedSince,
                                                           StatementKind::kMany));
  out.push_back(Describe<Consultation, std::string>(kGetConsultationForSync, StatementKind::kOne));
  out.push_back(Describe<Consultation, ApplySyncedConsultationParams>(kApplySyncedConsultation,
                                                                      StatementKind::kOne));
}

}  // namespace norvessa::models
