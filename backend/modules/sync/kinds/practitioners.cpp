/*
 * Copies practitioners between database rows and wire records and gives sync its steps for them.
 * Feed, ToWire and Sent serve the outgoing side; FromWire, Write and ReadLocal serve the incoming
 * one, with records matched by uuid. Conversions work on the row or record alone, so the Queries
 * passed to them goes unused.
 */
#include "modules/sync/kinds/practitioners.h"

#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using PractitionersTraits = KindTraits<kinds::Practitioners>;

// Copies only what may travel. Adding a field here without the matching line in the reverse
// conversion would send it out but drop it on the way in.
wire::PractitionerRow practitionerToRow(const models::Practitioner& p) {
  wire::PractitionerRow r;
  r.id = p.Uuid;
  r.fullName = p.FullName;
  r.specialty = p.Specialty;
  r.title = p.Title;
  r.ordreNumber = p.OrdreNumber;
  r.phoneNumber = p.PhoneNumber;
  r.secondaryPhoneNumber = p.SecondaryPhoneNumber;
  r.email = p.Email;
  r.address = p.Address;
  r.bio = p.Bio;
  r.yearsOfExperience = p.YearsOfExperience;
  r.isActive = IsYes(p.IsActive);
  r.createdAt = p.CreatedAt;
  r.updatedAt = p.UpdatedAt;
  r.deletedAt = p.DeletedAt;
  return r;
}

Result<models::ApplySyncedPractitionerParams> rowToApplySyncedPractitionerParams(
    const wire::PractitionerRow& r) {
  // The three bookkeeping times are checked and converted together; if StampsOf refuses them, the
  // caller gets its error and nothing reaches Write.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPractitionerParams p;
  p.Uuid = r.id;
  p.FullName = r.fullName;
  p.Specialty = r.specialty;
  p.Title = r.title;
  p.OrdreNumber = r.ordreNumber;
  p.PhoneNumber = r.phoneNumber;
  p.SecondaryPhoneNumber = r.secondaryPhoneNumber;
  p.Email = r.email;
  p.Address = r.address;
  p.Bio = r.bio;
  p.YearsOfExperience = r.yearsOfExperience;
  // The wire boolean is stored as 1 or 0, the counterpart of IsYes on the way out.
  p.IsActive = r.isActive ? 1 : 0;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::Practitioner>> PractitionersTraits::Feed(models::Queries& q,
                                                                    const PushCursor& after,
                                                                    std::int64_t limit) {
  // Passes the cursor's time and row id together, so practitioners sharing one UpdatedAt can still
  // be told apart between pages.
  return models::ListPractitionersChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PractitionersTraits::Sent(const models::Practitioner& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PractitionerRow> PractitionersTraits::ToWire(models::Queries&,
                                                          const models::Practitioner& row) {
  return practitionerToRow(row);
}

Result<models::ApplySyncedPractitionerParams> PractitionersTraits::FromWire(
    models::Queries&, const wire::PractitionerRow& record) {
  return rowToApplySyncedPractitionerParams(record);
}

Status PractitionersTraits::Write(models::Queries& q,
                                  const models::ApplySyncedPractitionerParams& params) {
  // The store's error is returned as it is; success says only that the call did not fail.
  NV_RETURN_IF_ERROR(models::ApplySyncedPractitioner(q.db(), params));
  return Ok();
}

Result<models::Practitioner> PractitionersTraits::ReadLocal(models::Queries& q,
                                                            const wire::PractitionerRow& record) {
  // Deleted practitioners must be found too: with a lookup that skipped them, a practitioner
  // deleted here would look like one this station never had, and the local deletion could not be
  // weighed against the record.
  return models::GetPractitionerByUUIDIncludingDeleted(q.db(), record.id);
}

Result<Applied> applySyncedPractitionerRow(models::Queries& q, const wire::PractitionerRow& row,
                                           bool adopt) {
  return Family<kinds::Practitioners>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
