/*
 * Carries patient emergency contacts between the local store and the sync wire form. Changed rows
 * come from Feed and leave through ToWire; received records become parameters in FromWire and
 * reach the store through Write. The primary flag changes type on the way and the bookkeeping
 * times are converted on the way in, while the remaining fields are copied unchanged.
 */
#include "modules/sync/kinds/patient_emergency_contacts.h"

#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using PatientEmergencyContactsTraits = KindTraits<kinds::PatientEmergencyContacts>;

wire::PatientEmergencyContactRow patientEmergencyContactToRow(
    const models::PatientEmergencyContact& s) {
  wire::PatientEmergencyContactRow r;
  r.id = s.Uuid;
  r.patientId = s.PatientUuid;
  r.fullName = s.FullName;
  r.relationship = s.Relationship;
  r.phone = s.Phone;
  // A stored number becomes a bool, so the wire carries yes or no and not the number itself.
  r.isPrimary = IsYes(s.IsPrimary);
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedPatientEmergencyContactParams>
rowToApplySyncedPatientEmergencyContactParams(const wire::PatientEmergencyContactRow& r) {
  // Must succeed before the parameters are built: a contact with refused times produces an error,
  // never a half-filled set.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPatientEmergencyContactParams p;
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.FullName = r.fullName;
  p.Relationship = r.relationship;
  p.Phone = r.phone;
  // Writes exactly 1 or 0, the form that the outgoing conversion reads back.
  p.IsPrimary = r.isPrimary ? 1 : 0;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::PatientEmergencyContact>> PatientEmergencyContactsTraits::Feed(
    models::Queries& q, const PushCursor& after, std::int64_t limit) {
  return models::ListPatientEmergencyContactsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PatientEmergencyContactsTraits::Sent(const models::PatientEmergencyContact& row) {
  // The uuid names the contact, while the time and local row ID give its place in the feed's
  // order.
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PatientEmergencyContactRow> PatientEmergencyContactsTraits::ToWire(
    models::Queries&, const models::PatientEmergencyContact& row) {
  return patientEmergencyContactToRow(row);
}

Result<models::ApplySyncedPatientEmergencyContactParams> PatientEmergencyContactsTraits::FromWire(
    models::Queries&, const wire::PatientEmergencyContactRow& record) {
  return rowToApplySyncedPatientEmergencyContactParams(record);
}

Status PatientEmergencyContactsTraits::Write(
    models::Queries& q, const models::ApplySyncedPatientEmergencyContactParams& params) {
  // An error from the store returns from here, so Ok is reached only after the query succeeded.
  NV_RETURN_IF_ERROR(models::ApplySyncedPatientEmergencyContact(q.db(), params));
  return Ok();
}

Result<models::PatientEmergencyContact> PatientEmergencyContactsTraits::ReadLocal(
    models::Queries& q, const wire::PatientEmergencyContactRow& record) {
  return models::GetPatientEmergencyContactForSync(q.db(), record.id);
}

Result<Applied> applySyncedPatientEmergencyContactRow(models::Queries& q,
                                                      const wire::PatientEmergencyContactRow& row,
                                                      bool adopt) {
  return Family<kinds::PatientEmergencyContacts>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
