/*
 * Converts drugs between stored rows and wire records and gives the sync family its access to the
 * drugs table. A received drug goes through FromWire, which can fail on its times, before Write
 * touches the store. An outgoing drug comes from Feed and is converted without any further query.
 */
#include "modules/sync/kinds/drugs.h"

#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using DrugsTraits = KindTraits<kinds::Drugs>;

wire::DrugRow drugToRow(const models::Drug& d) {
  wire::DrugRow r;
  r.id = d.Uuid;
  r.registration = d.Registration;
  r.code = d.Code;
  r.dci = d.Dci;
  r.brand = d.Brand;
  r.form = d.Form;
  r.dosage = d.Dosage;
  r.packaging = d.Packaging;
  r.list = d.List;
  // The stored numbers become booleans on the wire; rowToApplySyncedDrugParams turns them back
  // into 1 or 0.
  r.hospital = IsYes(d.Hospital);
  r.retail = IsYes(d.Retail);
  r.kind = d.Kind;
  r.origin = d.Origin;
  r.laboratory = d.Laboratory;
  r.country = d.Country;
  r.status = d.Status;
  r.registeredAt = d.RegisteredAt;
  r.expiresAt = d.ExpiresAt;
  r.withdrawnAt = d.WithdrawnAt;
  r.withdrawalReason = d.WithdrawalReason;
  r.search = d.Search;
  r.createdAt = d.CreatedAt;
  r.updatedAt = d.UpdatedAt;
  r.deletedAt = d.DeletedAt;
  return r;
}

Result<models::ApplySyncedDrugParams> rowToApplySyncedDrugParams(const wire::DrugRow& r) {
  // Only the created, updated and deleted times are brought to the stored form, and a failure here
  // stops the conversion.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedDrugParams p;
  p.Uuid = r.id;
  p.Registration = r.registration;
  p.Code = r.code;
  p.Dci = r.dci;
  p.Brand = r.brand;
  p.Form = r.form;
  p.Dosage = r.dosage;
  p.Packaging = r.packaging;
  p.List = r.list;
  p.Hospital = r.hospital ? 1 : 0;
  p.Retail = r.retail ? 1 : 0;
  p.Kind = r.kind;
  p.Origin = r.origin;
  p.Laboratory = r.laboratory;
  p.Country = r.country;
  p.Status = r.status;
  // The registration, expiry and withdrawal values are copied exactly as received, with no check
  // or normalization, so a malformed one does not reject the record.
  p.RegisteredAt = r.registeredAt;
  p.ExpiresAt = r.expiresAt;
  p.WithdrawnAt = r.withdrawnAt;
  p.WithdrawalReason = r.withdrawalReason;
  // The search text is taken from the record and not rebuilt from the names beside it, so it
  // matches what the sender stored.
  p.Search = r.search;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::Drug>> DrugsTraits::Feed(models::Queries& q, const PushCursor& after,
                                                    std::int64_t limit) {
  // The cursor carries a time and a row number, the pair Sent reports for a row, and limit is
  // passed on to the query as the page size.
  return models::ListDrugsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow DrugsTraits::Sent(const models::Drug& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::DrugRow> DrugsTraits::ToWire(models::Queries&, const models::Drug& row) {
  return drugToRow(row);
}

Result<models::ApplySyncedDrugParams> DrugsTraits::FromWire(models::Queries&,
                                                            const wire::DrugRow& record) {
  return rowToApplySyncedDrugParams(record);
}

Status DrugsTraits::Write(models::Queries& q, const models::ApplySyncedDrugParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedDrug(q.db(), params));
  return Ok();
}

Result<models::Drug> DrugsTraits::ReadLocal(models::Queries& q, const wire::DrugRow& record) {
  return q.GetDrugByUuid(record.id);
}

Result<Applied> applySyncedDrugRow(models::Queries& q, const wire::DrugRow& row, bool adopt) {
  return Family<kinds::Drugs>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
