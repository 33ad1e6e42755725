/*
 * Exchanges the lines of a prescription, each of which may point at a drug. The outgoing path
 * turns the local drug uuid into a catalogue reference through the shared lookups, then copies the
 * row; the incoming path resolves the reference first and hands the resulting uuid, if there is
 * one, to the conversion. The drug's descriptive texts are carried on the item itself, so they do
 * not depend on that link.
 */
#include "modules/sync/kinds/prescription_items.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using PrescriptionItemTraits = KindTraits<kinds::PrescriptionItems>;

// Takes the drug reference ready-made, which keeps the copy free of database access and of
// failure. Texts such as Dci, Brand and Strength come from the item row, not from the drug.
wire::PrescriptionItemRow prescriptionItemToRow(const DrugRef& drug,
                                                const models::PrescriptionItem& s) {
  wire::PrescriptionItemRow r;
  r.id = s.Uuid;
  r.prescriptionId = s.PrescriptionUuid;
  r.drugCatalogId = drug.catalog_id;
  r.drugId = drug.drug_id;
  r.dci = s.Dci;
  r.brand = s.Brand;
  r.form = s.Form;
  r.strength = s.Strength;
  r.packaging = s.Packaging;
  r.drugList = s.DrugList;
  r.drugStatus = s.DrugStatus;
  r.quantity = s.Quantity;
  r.dose = s.Dose;
  r.morning = IsYes(s.Morning);
  r.noon = IsYes(s.Noon);
  r.evening = IsYes(s.Evening);
  r.bedtime = IsYes(s.Bedtime);
  r.asNeeded = IsYes(s.AsNeeded);
  r.asNeededLabel = s.AsNeededLabel;
  r.mealTiming = s.MealTiming;
  r.duration = s.Duration;
  r.renewals = s.Renewals;
  r.instructions = s.Instructions;
  r.doNotSubstitute = IsYes(s.DoNotSubstitute);
  r.sortOrder = s.SortOrder;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

// drug_uuid may be empty, and is then passed on as an item without a drug link. It is taken by
// value so the caller can move it in.
Result<models::ApplySyncedPrescriptionItemParams> rowToApplySyncedPrescriptionItemParams(
    const wire::PrescriptionItemRow& r, std::optional<std::string> drug_uuid) {
  // A refused time stops the conversion here, after the drug has already been resolved by
  // FromWire.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPrescriptionItemParams p;
  p.Uuid = r.id;
  p.PrescriptionUuid = r.prescriptionId;
  p.DrugUuid = std::move(drug_uuid);
  p.Dci = r.dci;
  p.Brand = r.brand;
  p.Form = r.form;
  p.Strength = r.strength;
  p.Packaging = r.packaging;
  p.DrugList = r.drugList;
  p.DrugStatus = r.drugStatus;
  p.Quantity = r.quantity;
  p.Dose = r.dose;
  // Wire booleans become 1 or 0. A record with only morning and bedtime set gives Morning 1, Noon
  // 0, Evening 0, Bedtime 1.
  p.Morning = r.morning ? 1 : 0;
  p.Noon = r.noon ? 1 : 0;
  p.Evening = r.evening ? 1 : 0;
  p.Bedtime = r.bedtime ? 1 : 0;
  p.AsNeeded = r.asNeeded ? 1 : 0;
  p.AsNeededLabel = r.asNeededLabel;
  p.MealTiming = r.mealTiming;
  p.Duration = r.duration;
  p.Renewals = r.renewals;
  p.Instructions = r.instructions;
  p.DoNotSubstitute = r.doNotSubstitute ? 1 : 0;
  p.SortOrder = r.sortOrder;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::PrescriptionItem>> PrescriptionItemTraits::Feed(models::Queries& q,
                                                                           const PushCursor& after,
                                                                           std::int64_t limit) {
  // Resumes from the time and row id of the cursor, the pair that Sent reports for an item, and
  // passes the page limit on to the query.
  return models::ListPrescriptionItemsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PrescriptionItemTraits::Sent(const models::PrescriptionItem& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PrescriptionItemRow> PrescriptionItemTraits::ToWire(
    models::Queries& q, const models::PrescriptionItem& row, Lookups& lookups) {
  // Goes through the caller's lookups, so the object must outlive the call and can serve several
  // items.
  auto drug = lookups.FromUuid(q, row.DrugUuid);
  if (!drug) {
    // The lookup's own error does not name the item, so the item's uuid is added before the
    // failure is returned; no record is built for it.
    return Fail(
        Wrap(fmt::format("resolving drug for prescription item {}", row.Uuid), drug.error()));
  }
  return prescriptionItemToRow(*drug, row);
}

Result<models::ApplySyncedPrescriptionItemParams> PrescriptionItemTraits::FromWire(
    models::Queries& q, const wire::PrescriptionItemRow& record, Lookups& lookups) {
  // Two outcomes must be kept apart: an error ends the conversion, while an empty result continues
  // and leaves the item without a local drug. The favourites and usage kinds differ, since their
  // rows cannot exist without the drug.
  NV_ASSIGN_OR_RETURN(std::optional<std::string> drug_uuid,
                      lookups.Resolve(q, DrugRef{record.drugCatalogId, record.drugId}));
  return rowToApplySyncedPrescriptionItemParams(record, std::move(drug_uuid));
}

Status PrescriptionItemTraits::Write(models::Queries& q,
                                     const models::ApplySyncedPrescriptionItemParams& params) {
  // Drops everything but the error, so a caller cannot learn from Ok whether the item was
  // inserted, updated or left alone.
  NV_RETURN_IF_ERROR(models::ApplySyncedPrescriptionItem(q.db(), params));
  return Ok();
}

Result<models::PrescriptionItem> PrescriptionItemTraits::ReadLocal(
    models::Queries& q, const wire::PrescriptionItemRow& record) {
  // Looks up by the item's uuid alone; neither the prescription nor the drug has to match.
  return models::GetPrescriptionItemForSync(q.db(), record.id);
}

Result<Applied> applySyncedPrescriptionItemRow(models::Queries& q,
                                               const wire::PrescriptionItemRow& row, bool adopt) {
  // adopt is handed on unchanged; the decision whether to write is made in the family, not here.
  return Family<kinds::PrescriptionItems>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
