/*
 * Reads the consultation and then the appointment that a record names, and compares the patient of
 * each with the record's own. The first problem found ends the check, so when both visits are
 * wrong the consultation is the one reported.
 */
#include "routes/lab_requests/patient_check.h"

namespace norvessa::routes::lab_requests {

namespace {

// An empty text counts as absent, so a blank UUID costs no read and can't cause a refusal.
bool VisitGiven(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::optional<PatientMismatch> CheckVisitBelongsToPatient(
    models::Queries& q, std::string_view patient_uuid,
    const std::optional<std::string>& consultation_uuid,
    const std::optional<std::string>& appointment_uuid) {
  if (VisitGiven(consultation_uuid)) {
    auto consultation = q.GetConsultationByUUID(*consultation_uuid);
    // A missing row is let through: it fails this test and the patient test below, and the check
    // moves on to the appointment.
    if (!consultation && !IsNoRows(consultation.error())) {
      return PatientMismatch{"Failed to load the consultation", consultation.error().message};
    }
    if (consultation && consultation->PatientUuid != patient_uuid) {
      return PatientMismatch{"The consultation belongs to another patient",
                             "consultation belongs to another patient"};
    }
  }
  if (VisitGiven(appointment_uuid)) {
    auto appointment = q.GetAppointmentByUUID(*appointment_uuid);
    if (!appointment && !IsNoRows(appointment.error())) {
      return PatientMismatch{"Failed to load the appointment", appointment.error().message};
    }
    if (appointment && appointment->PatientUuid != patient_uuid) {
      return PatientMismatch{"The appointment belongs to another patient",
                             "appointment belongs to another patient"};
    }
  }
  return std::nullopt;
}

}  // namespace norvessa::routes::lab_requests
