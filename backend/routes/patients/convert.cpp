#include "routes/patients/convert.h"

#include <utility>

namespace norvessa::routes::patients {

PatientAllergy ToAllergy(const models::PatientAllergy& row) {
  return {.id = row.ID,
          .uuid = row.Uuid,
          .patient_uuid = row.PatientUuid,
          .allergen = row.Allergen,
          .reaction = row.Reaction,
          .severity = row.Severity,
          .notes = row.Notes,
          .interaction_class_uuid = row.InteractionClassUuid,
          .created_at = row.CreatedAt,
          .updated_at = row.UpdatedAt};
}

PatientCondition ToCondition(const models::PatientCondition& row) {
  return {.id = row.ID,
          .uuid = row.Uuid,
          .patient_uuid = row.PatientUuid,
          .condition = row.Condition,
          .status = row.Status,
          .diagnosed_at = row.DiagnosedAt,
          .notes = row.Notes,
          .created_at = row.CreatedAt,
          .updated_at = row.UpdatedAt};
}

PatientMedicalHistoryEntry ToHistoryEntry(const models::PatientMedicalHistory& row) {
  return {.id = row.ID,
          .uuid = row.Uuid,
          .patient_uuid = row.PatientUuid,
          .type = row.Type,
          .title = row.Title,
          .event_date = row.EventDate,
          .description = row.Description,
          .notes = row.Notes,
          .created_at = row.CreatedAt,
          .updated_at = row.UpdatedAt};
}

PatientEmergencyContact ToEmergencyContact(const models::PatientEmergencyContact& row) {
  return {.id = row.ID,
          .uuid = row.Uuid,
          .patient_uuid = row.PatientUuid,
          .full_name = row.FullName,
          .relationship = row.Relationship,
          .phone = row.Phone,
          .is_primary = row.IsPrimary == 1,
          .created_at = row.CreatedAt,
          .updated_at = row.UpdatedAt};
}

PatientMedication ToMedication(const models::PatientMedication& row) {
  return {.id = row.ID,
          .uuid = row.Uuid,
          .patient_uuid = row.PatientUuid,
          .drug_name = row.DrugName,
          .dosage = row.Dosage,
          .frequency = row.Frequency,
          .route = row.Route,
          .instructions = row.Instructions,
          .started_at = row.StartedAt,
          .ended_at = row.EndedAt,
          .status = row.Status,
          .is_chronic = row.IsChronic == 1,
          .practitioner_uuid = row.PractitionerUuid,
          .prescription_uuid = row.PrescriptionUuid,
          .notes = row.Notes,
          .created_at = row.CreatedAt,
          .updated_at = row.UpdatedAt};
}

PatientVaccination ToVaccination(const models::PatientVaccination& row) {
  return {.id = row.ID,
          .uuid = row.Uuid,
          .patient_uuid = row.PatientUuid,
          .vaccine_name = row.VaccineName,
          .brand = row.Brand,
          .lot_number = row.LotNumber,
          .dose_number = row.DoseNumber,
          .injection_site = row.InjectionSite,
          .route = row.Route,
          .administered_at = row.AdministeredAt,
          .next_dose_due_at = row.NextDoseDueAt,
          .practitioner_uuid = row.PractitionerUuid,
          .appointment_uuid = row.AppointmentUuid,
          .adverse_reaction = row.AdverseReaction,
          .notes = row.Notes,
          .created_at = row.CreatedAt,
          .updated_at = row.UpdatedAt};
}

PatientConventionEnrollment ToConventionEnrollment(const models::PatientConventionEnrollment& row,
                                                   std::string convention_name,
                                                   std::string payer_type) {
  return {.id = row.ID,
          .uuid = row.Uuid,
          .patient_uuid = row.PatientUuid,
          .convention_uuid = row.ConventionUuid,
          .convention_name = std::move(convention_name),
          .payer_type = std::move(payer_type),
          .member_number = row.MemberNumber,
          .enrolled_at = row.EnrolledAt,
          .is_active = row.IsActive == 1,
          .created_at = row.CreatedAt,
          .updated_at = row.UpdatedAt};
}

PatientConventionEnrollment ToConventionEnrollment(
    const models::ListConventionEnrollmentsRow& row) {
  return ToConventionEnrollment(row.enrollment, row.ConventionName, row.ConventionPayerType);
}

PatientConsultationSummary ToConsultationSummary(
    const models::ListRecentPatientConsultationsRow& row) {
  return {.uuid = row.Uuid,
          .consultation_date = row.ConsultationDate,
          .follow_up_date = row.FollowUpDate,
          .motif = row.Motif,
          .diagnosis = row.Diagnosis,
          .plan = row.Plan,
          .weight = row.Weight,
          .height = row.Height,
          .blood_pressure = row.BloodPressure,
          .temperature = row.Temperature,
          .practitioner_uuid = row.PractitionerUuid,
          .practitioner_name = row.PractitionerName,
          .prescription_count = row.PrescriptionCount,
          .created_at = row.CreatedAt};
}

PatientAppointmentSummary ToAppointmentSummary(
    const models::ListRecentPatientAppointmentsRow& row) {
  return {.uuid = row.Uuid,
          .scheduled_at = row.ScheduledAt,
          .status = row.Status,
          .visit_type = row.VisitType,
          .notes = row.Notes,
          .practitioner_uuid = row.PractitionerUuid,
          .practitioner_name = row.PractitionerName,
          .practitioner_specialty = row.PractitionerSpecialty,
          .consultation_count = row.ConsultationCount,
          .created_at = row.CreatedAt};
}

}  // namespace norvessa::routes::patients
