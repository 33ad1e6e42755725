/*
 * Moves appointments between the station's stored rows and their wire records, and supplies the
 * steps that the generic sync code runs for this kind. Outgoing rows come from Feed in batches,
 * Sent notes each row's identity and position, and ToWire converts it. An incoming record goes
 * through FromWire to Write, while ReadLocal and Flag find the station's own row by the record's
 * id when a conflict has to be kept. The two free functions hold the whole field mapping, so a new
 * column must be added to both.
 */
#include "modules/sync/kinds/appointments.h"

#include "core/database/models/sync_conflict_flags.h"
#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

// The numeric ID is not copied: a wire record is known by its uuid alone.
wire::AppointmentRow appointmentToRow(const models::Appointment& a) {
  wire::AppointmentRow r;
  r.id = a.Uuid;
  r.patientId = a.PatientUuid;
  r.practitionerId = a.PractitionerUuid;
  r.scheduledAt = a.ScheduledAt;
  r.status = a.Status;
  r.visitType = a.VisitType;
  r.arrivedAt = a.ArrivedAt;
  r.notes = a.Notes;
  r.isActive = IsYes(a.IsActive);
  r.createdAt = a.CreatedAt;
  r.updatedAt = a.UpdatedAt;
  r.deletedAt = a.DeletedAt;
  return r;
}

Result<models::ApplySyncedAppointmentParams> rowToApplySyncedAppointmentParams(
    const wire::AppointmentRow& r) {
  // A time that cannot be read ends the conversion here, before any parameter is filled.
  NV_ASSIGN_OR_RETURN(Stamps stamps, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedAppointmentParams p;
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.PractitionerUuid = r.practitionerId;
  p.ScheduledAt = r.scheduledAt;
  p.Status = r.status;
  p.VisitType = r.visitType;
  p.ArrivedAt = r.arrivedAt;
  p.Notes = r.notes;
  // Writes exactly 1 or 0, the reverse of the IsYes reading on the way out.
  p.IsActive = (r.isActive ? 1 : 0);
  p.CreatedAt = std::move(stamps.createdAt);
  p.UpdatedAt = std::move(stamps.updatedAt);
  p.DeletedAt = std::move(stamps.deletedAt);
  return p;
}

using AppointmentTraits = KindTraits<kinds::Appointments>;

Result<std::vector<models::Appointment>> AppointmentTraits::Feed(models::Queries& q,
                                                                 const PushCursor& after,
                                                                 std::int64_t limit) {
  return models::ListAppointmentsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow AppointmentTraits::Sent(const models::Appointment& row) {
  // UpdatedAt and ID go along with the uuid because Feed's cursor is made of a time and a row.
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::AppointmentRow> AppointmentTraits::ToWire(models::Queries&,
                                                       const models::Appointment& row) {
  return appointmentToRow(row);
}

Result<models::ApplySyncedAppointmentParams> AppointmentTraits::FromWire(
    models::Queries&, const wire::AppointmentRow& record) {
  return rowToApplySyncedAppointmentParams(record);
}

Status AppointmentTraits::Write(models::Queries& q,
                                const models::ApplySyncedAppointmentParams& params) {
  // The statement's error passes on unchanged, so callers can still tell a "no rows" result from a
  // real refusal.
  NV_RETURN_IF_ERROR(models::ApplySyncedAppointment(q.db(), params));
  return Ok();
}

Result<models::Appointment> AppointmentTraits::ReadLocal(models::Queries& q,
                                                         const wire::AppointmentRow& record) {
  return models::GetAppointmentForSync(q.db(), record.id);
}

Status AppointmentTraits::Flag(models::Queries& q, const wire::AppointmentRow& record) {
  return models::SetAppointmentConflictFlag(q.db(), record.id);
}

Result<Applied> applySyncedAppointmentRow(models::Queries& q, const wire::AppointmentRow& row,
                                          bool adopt) {
  return Family<kinds::Appointments>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
