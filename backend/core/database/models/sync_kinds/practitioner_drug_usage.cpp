/*
 * Runs the drug usage sync statements and describes them for the registry; the list and the pair
 * lookup both return link rows with the drug's columns, so a local row can be compared with an
 * incoming one in the same form the feed sends.
 */
#include "core/database/models/sync_kinds/practitioner_drug_usage.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<PractitionerDrugUsageLink>> ListPractitionerDrugUsageChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PractitionerDrugUsageLink>(db, kListPractitionerDrugUsageChangedSince, params);
}

Result<PractitionerDrugUsage> ApplySyncedPractitionerDrugUsage(
    Dbtx& db, const ApplySyncedPractitionerDrugUsageParams& params) {
  return QueryOne<PractitionerDrugUsage>(db, kApplySyncedPractitionerDrugUsage, params);
}

// Both uuids are needed, since a usage row is identified by its pair.
Result<PractitionerDrugUsageLink> GetPractitionerDrugUsageByPair(
    Dbtx& db, const PractitionerDrugUsageByPairParams& params) {
  return QueryOne<PractitionerDrugUsageLink>(db, kGetPractitionerDrugUsageByPair, params);
}

// The apply is described with the plain usage type, the two reads with the link type.
void AppendSyncPractitionerDrugUsageStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PractitionerDrugUsageLink, ChangedSinceParams>(
      kListPractitionerDrugUsageChangedSince, StatementKind::kMany));
  out.push_back(Describe<PractitionerDrugUsage, ApplySyncedPractitionerDrugUsageParams>(
      kApplySyncedPractitionerDrugUsage, StatementKind::kOne));
  out.push_back(Describe<PractitionerDrugUsageLink, PractitionerDrugUsageByPairParams>(
      kGetPractitionerDrugUsageByPair, StatementKind::kOne));
}

}  // namespace norvessa::models
