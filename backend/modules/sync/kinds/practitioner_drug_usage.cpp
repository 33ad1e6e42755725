/*
 * Exchanges per-practitioner drug usage, that is a count and the times around it, keyed by the
 * practitioner and drug pair. Outgoing rows have their drug replaced by a catalogue reference;
 * incoming records have it resolved back to a local uuid, both before storing and when the local
 * copy is read. Because the local row is found by pair and not by the record's id, both paths
 * depend on that resolution succeeding.
 */
#include "modules/sync/kinds/practitioner_drug_usage.h"

#include <utility>

#include "core/helpers/timestamps.h"
#include "modules/sync/convert.h"
#include "modules/sync/kinds/drug_links.h"

namespace norvessa::sync {

using UsageTraits = KindTraits<kinds::PractitionerDrugUsage>;

namespace {
constexpr std::string_view kUsage = "practitioner drug usage";
}

wire::PractitionerDrugUsageRow practitionerDrugUsageToRow(
    const models::PractitionerDrugUsageLink& l, const DrugRef& drug) {
  wire::PractitionerDrugUsageRow r;
  r.id = PractitionerDrugLinkID(l);
  r.practitionerId = l.PractitionerUuid;
  r.drugCatalogId = drug.catalog_id;
  r.drugId = drug.drug_id;
  r.useCount = l.UseCount;
  r.lastUsedAt = l.LastUsedAt;
  r.createdAt = l.CreatedAt;
  r.updatedAt = l.UpdatedAt;
  return r;
}

Result<models::ApplySyncedPractitionerDrugUsageParams> rowToApplySyncedPractitionerDrugUsageParams(
    models::Queries& q, DrugRefCache& drugs, const wire::PractitionerDrugUsageRow& r) {
  models::ApplySyncedPractitionerDrugUsageParams p;
  // The local uuid is needed to form the pair, so a failed lookup ends the conversion before the
  // times are examined.
  NV_ASSIGN_OR_RETURN(p.DrugUuid,
                      drug_links::LocalDrugOf(q, drugs, kUsage, r.id, {r.drugCatalogId, r.drugId}));
  NV_ASSIGN_OR_RETURN(p.CreatedAt, helpers::NormalizeISOTimestamp(r.createdAt));
  NV_ASSIGN_OR_RETURN(p.UpdatedAt, helpers::NormalizeISOTimestamp(r.updatedAt));
  // Any one of the three times failing to normalise refuses the whole record, even when the count
  // and the drug are fine.
  NV_ASSIGN_OR_RETURN(p.LastUsedAt, helpers::NormalizeISOTimestampPtr(r.lastUsedAt));
  p.PractitionerUuid = r.practitionerId;
  // The count is carried over as an absolute value: with 5 stored locally and 3 in the record, the
  // parameters hold 3, not 8.
  p.UseCount = r.useCount;
  return p;
}

Result<std::vector<models::PractitionerDrugUsageLink>> UsageTraits::Feed(models::Queries& q,
                                                                         const PushCursor& after,
                                                                         std::int64_t limit) {
  return models::ListPractitionerDrugUsageChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow UsageTraits::Sent(const models::PractitionerDrugUsageLink& row) {
  // UpdatedAt is reported and not LastUsedAt, which is ordinary data of the row and plays no part
  // in the cursor.
  return SentRow{PractitionerDrugLinkID(row), row.UpdatedAt, row.ID};
}

Result<wire::PractitionerDrugUsageRow> UsageTraits::ToWire(
    models::Queries& q, const models::PractitionerDrugUsageLink& row, DrugRefCache&) {
  NV_ASSIGN_OR_RETURN(DrugRef drug, drug_links::RefOf(q, kUsage, row));
  return practitionerDrugUsageToRow(row, drug);
}

Result<models::ApplySyncedPractitionerDrugUsageParams> UsageTraits::FromWire(
    models::Queries& q, const wire::PractitionerDrugUsageRow& record, DrugRefCache& drugs) {
  return rowToApplySyncedPractitionerDrugUsageParams(q, drugs, record);
}

Status UsageTraits::Write(models::Queries& q,
                          const models::ApplySyncedPractitionerDrugUsageParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedPractitionerDrugUsage(q.db(), params));
  return Ok();
}

// Finds the local row by resolving the record's drug again and then asking for the pair. A failed
// resolution is returned as the error, and the pair is not queried.
Result<models::PractitionerDrugUsageLink> UsageTraits::ReadLocal(
    models::Queries& q, const wire::PractitionerDrugUsageRow& record) {
  // This signature receives no Lookups, so the cache is local to the call and shares nothing with
  // the one FromWire was given.
  DrugRefCache drugs;
  NV_ASSIGN_OR_RETURN(
      std::string drug,
      drug_links::LocalDrugOf(q, drugs, kUsage, record.id, {record.drugCatalogId, record.drugId}));
  // record.id only accompanies the drug lookup above; the pair is what selects the row. The uuid
  // is moved because this is its last use.
  return models::GetPractitionerDrugUsageByPair(q.db(), {record.practitionerId, std::move(drug)});
}

Result<Applied> applySyncedPractitionerDrugUsageRow(models::Queries& q,
                                                    const wire::PractitionerDrugUsageRow& row,
                                                    bool adopt) {
  return Family<kinds::PractitionerDrugUsage>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
