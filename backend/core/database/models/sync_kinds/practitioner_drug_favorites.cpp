/*
 * Runs the favourites' sync statements and describes them for the registry; the list reads link
 * rows joined with their drug, while the apply returns the plain favourite, as its RETURNING
 * covers only the inserted table.
 */
#include "core/database/models/sync_kinds/practitioner_drug_favorites.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<PractitionerDrugFavoriteLink>> ListPractitionerDrugFavoritesChangedSince(
    Dbtx& db, const ChangedSinceParams& params) {
  return QueryMany<PractitionerDrugFavoriteLink>(db, kListPractitionerDrugFavoritesChangedSince,
                                                 params);
}

// Applying a known pair leaves its stored created_at and gives the no-rows error.
Result<PractitionerDrugFavorite> ApplySyncedPractitionerDrugFavorite(
    Dbtx& db, const ApplySyncedPractitionerDrugFavoriteParams& params) {
  return QueryOne<PractitionerDrugFavorite>(db, kApplySyncedPractitionerDrugFavorite, params);
}

// The two descriptions keep these differing row types apart.
void AppendSyncPractitionerDrugFavoriteStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<PractitionerDrugFavoriteLink, ChangedSinceParams>(
      kListPractitionerDrugFavoritesChangedSince, StatementKind::kMany));
  out.push_back(Describe<PractitionerDrugFavorite, ApplySyncedPractitionerDrugFavoriteParams>(
      kApplySyncedPractitionerDrugFavorite, StatementKind::kOne));
}

}  // namespace norvessa::models
