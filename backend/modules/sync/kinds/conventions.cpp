/*
 * Converts payer conventions between their stored and wire forms and connects them to the shared
 * sync template. Outgoing rows are listed from a cursor and converted without any check, while
 * incoming records must first have readable times. A received convention enters through
 * applySyncedConventionRow, which leaves the order of the steps to the template.
 */
#include "modules/sync/kinds/conventions.h"

#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using ConventionsTraits = KindTraits<kinds::Conventions>;

wire::ConventionRow conventionToRow(const models::Convention& c) {
  wire::ConventionRow r;
  r.id = c.Uuid;
  r.name = c.Name;
  r.payerType = c.PayerType;
  r.payerReference = c.PayerReference;
  r.coverageMode = c.CoverageMode;
  r.coverageValue = c.CoverageValue;
  // Narrowed to a bool for the wire; the conversion back writes 1 or 0.
  r.isActive = IsYes(c.IsActive);
  r.notes = c.Notes;
  r.createdAt = c.CreatedAt;
  r.updatedAt = c.UpdatedAt;
  r.deletedAt = c.DeletedAt;
  return r;
}

Result<models::ApplySyncedConventionParams> rowToApplySyncedConventionParams(
    const wire::ConventionRow& r) {
  // Done before anything else, so a time that cannot be read leaves no half-filled parameters
  // behind.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedConventionParams p;
  p.Uuid = r.id;
  p.Name = r.name;
  p.PayerType = r.payerType;
  p.PayerReference = r.payerReference;
  p.CoverageMode = r.coverageMode;
  p.CoverageValue = r.coverageValue;
  p.IsActive = r.isActive ? 1 : 0;
  p.Notes = r.notes;
  // The stamps belong to this function and are not read again, so they are moved; the fields of r
  // are const and are copied.
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::Convention>> ConventionsTraits::Feed(models::Queries& q,
                                                                const PushCursor& after,
                                                                std::int64_t limit) {
  return models::ListConventionsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow ConventionsTraits::Sent(const models::Convention& row) {
  // The Uuid names the record, while UpdatedAt and ID give its place in the feed.
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::ConventionRow> ConventionsTraits::ToWire(models::Queries&,
                                                      const models::Convention& row) {
  return conventionToRow(row);
}

Result<models::ApplySyncedConventionParams> ConventionsTraits::FromWire(
    models::Queries&, const wire::ConventionRow& record) {
  return rowToApplySyncedConventionParams(record);
}

Status ConventionsTraits::Write(models::Queries& q,
                                const models::ApplySyncedConventionParams& params) {
  // Checks for an error and drops the rest of the result, as the hook returns a plain Status.
  NV_RETURN_IF_ERROR(models::ApplySyncedConvention(q.db(), params));
  return Ok();
}

Result<models::Convention> ConventionsTraits::ReadLocal(models::Queries& q,
                                                        const wire::ConventionRow& record) {
  // Takes the lookup that includes deleted rows, because a deletion is carried as DeletedAt on the
  // row and such a row still has to be found by its uuid.
  return q.GetConventionByUUIDIncludingDeleted(record.id);
}

Result<Applied> applySyncedConventionRow(models::Queries& q, const wire::ConventionRow& row,
                                         bool adopt) {
  return Family<kinds::Conventions>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
