#include "modules/sync/kinds/appointments.h"

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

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
  r.isActive = FlagOf(a.IsActive);
  r.createdAt = a.CreatedAt;
  r.updatedAt = a.UpdatedAt;
  r.deletedAt = a.DeletedAt;
  return r;
}

Result<models::ApplySyncedAppointmentParams> rowToApplySyncedAppointmentParams(
    const wire::AppointmentRow& r, bool adopt) {
  NV_ASSIGN_OR_RETURN(Stamps stamps, NormalizeStamps(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedAppointmentParams p;
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.PractitionerUuid = r.practitionerId;
  p.ScheduledAt = r.scheduledAt;
  p.Status = r.status;
  p.VisitType = r.visitType;
  p.ArrivedAt = r.arrivedAt;
  p.Notes = r.notes;
  p.IsActive = StoredFlag(r.isActive);
  p.CreatedAt = std::move(stamps.created_at);
  p.UpdatedAt = std::move(stamps.updated_at);
  p.DeletedAt = std::move(stamps.deleted_at);
  p.Adopt = StoredFlag(adopt);
  return p;
}

Result<bool> applySyncedAppointmentRow(models::Queries& q, const wire::AppointmentRow& r,
                                       bool adopt) {
  NV_ASSIGN_OR_RETURN(auto params, rowToApplySyncedAppointmentParams(r, adopt));
  return WrittenOrKept(models::ApplySyncedAppointment(q.db(), params));
}

}  // namespace norvessa::sync
