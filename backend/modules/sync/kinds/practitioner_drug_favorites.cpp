/*
 * Exchanges practitioners' favourite drugs as links between a practitioner and a drug. Since
 * stations may know a drug by different local uuids, the wire names it by catalogue reference:
 * ToWire looks that reference up from the row, and FromWire turns it back into a local uuid before
 * Write stores the pair. The link's identity is computed from the row instead of being read from a
 * uuid column. Creation time is the only time carried, as these rows are not edited.
 */
#include "modules/sync/kinds/practitioner_drug_favorites.h"

#include <utility>

#include "core/helpers/timestamps.h"
#include "modules/sync/convert.h"
#include "modules/sync/kinds/drug_links.h"

namespace norvessa::sync {

using FavoritesTraits = KindTraits<kinds::PractitionerDrugFavorites>;

namespace {
constexpr std::string_view kFavorite = "practitioner drug favorite";
}

wire::PractitionerDrugFavoriteRow practitionerDrugFavoriteToRow(
    const models::PractitionerDrugFavoriteLink& l, const DrugRef& drug) {
  wire::PractitionerDrugFavoriteRow r;
  // The same function names the link in Sent, so the id on the wire and the id reported as sent
  // agree; change both together.
  r.id = PractitionerDrugLinkID(l);
  r.practitionerId = l.PractitionerUuid;
  r.drugCatalogId = drug.catalog_id;
  r.drugId = drug.drug_id;
  r.createdAt = l.CreatedAt;
  return r;
}

Result<models::ApplySyncedPractitionerDrugFavoriteParams>
rowToApplySyncedPractitionerDrugFavoriteParams(models::Queries& q, DrugRefCache& drugs,
                                               const wire::PractitionerDrugFavoriteRow& r) {
  models::ApplySyncedPractitionerDrugFavoriteParams p;
  // Resolving the drug comes first: if it fails, the error is returned and the record yields no
  // parameters to store.
  NV_ASSIGN_OR_RETURN(
      p.DrugUuid, drug_links::LocalDrugOf(q, drugs, kFavorite, r.id, {r.drugCatalogId, r.drugId}));
  NV_ASSIGN_OR_RETURN(p.CreatedAt, helpers::NormalizeISOTimestamp(r.createdAt));
  p.PractitionerUuid = r.practitionerId;
  return p;
}

Result<std::vector<models::PractitionerDrugFavoriteLink>> FavoritesTraits::Feed(
    models::Queries& q, const PushCursor& after, std::int64_t limit) {
  return models::ListPractitionerDrugFavoritesChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow FavoritesTraits::Sent(const models::PractitionerDrugFavoriteLink& row) {
  // CreatedAt stands where the editable kinds give UpdatedAt, because this link has no update
  // time.
  return SentRow{PractitionerDrugLinkID(row), row.CreatedAt, row.ID};
}

Result<wire::PractitionerDrugFavoriteRow> FavoritesTraits::ToWire(
    models::Queries& q, const models::PractitionerDrugFavoriteLink& row, DrugRefCache&) {
  // The reference is looked up through the row itself. The cache parameter is unnamed and unused
  // here; it is present because the traits declare Lookups.
  NV_ASSIGN_OR_RETURN(DrugRef drug, drug_links::RefOf(q, kFavorite, row));
  return practitionerDrugFavoriteToRow(row, drug);
}

Result<models::ApplySyncedPractitionerDrugFavoriteParams> FavoritesTraits::FromWire(
    models::Queries& q, const wire::PractitionerDrugFavoriteRow& record, DrugRefCache& drugs) {
  return rowToApplySyncedPractitionerDrugFavoriteParams(q, drugs, record);
}

Status FavoritesTraits::Write(models::Queries& q,
                              const models::ApplySyncedPractitionerDrugFavoriteParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedPractitionerDrugFavorite(q.db(), params));
  return Ok();
}

// Append-only: the family never asks for the local copy of a pulled favourite.
Result<models::PractitionerDrugFavoriteLink> FavoritesTraits::ReadLocal(
    models::Queries&, const wire::PractitionerDrugFavoriteRow&) {
  // Answers "no rows" without querying, so this must become a real lookup if the kind ever gains a
  // policy that compares copies.
  return Fail(NoRowsError());
}

Result<Applied> applySyncedPractitionerDrugFavoriteRow(models::Queries& q,
                                                       const wire::PractitionerDrugFavoriteRow& row,
                                                       bool adopt) {
  return Family<kinds::PractitionerDrugFavorites>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
