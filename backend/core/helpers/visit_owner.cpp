#include "core/helpers/visit_owner.h"

namespace norvessa::helpers {

Result<std::optional<VisitOwnerMismatch>> CheckVisitBelongsToPatient(
    models::Queries& queries, std::string_view patient_uuid, std::string_view consultation_uuid,
    std::string_view appointment_uuid) {
  if (!consultation_uuid.empty()) {
    auto consultation = queries.GetConsultationByUUID(consultation_uuid);
    if (consultation) {
      if (consultation->PatientUuid != patient_uuid) {
        return std::optional<VisitOwnerMismatch>(VisitOwnerMismatch{
            "The consultation belongs to another patient", "consultation belongs to another patient"});
      }
    } else if (!IsNoRows(consultation.error())) {
      return Fail(consultation.error());
    }
  }
  if (!appointment_uuid.empty()) {
    auto appointment = queries.GetAppointmentByUUID(appointment_uuid);
    if (appointment) {
      if (appointment->PatientUuid != patient_uuid) {
        return std::optional<VisitOwnerMismatch>(VisitOwnerMismatch{
            "The appointment belongs to another patient", "appointment belongs to another patient"});
      }
    } else if (!IsNoRows(appointment.error())) {
      return Fail(appointment.error());
    }
  }
  return std::optional<VisitOwnerMismatch>();
}

}  // namespace norvessa::helpers
