#pragma once

// Row-to-record conversions of the patients domain, shared by the patient record (whose
// hydration embeds every child list) and the child-record operations. NULL columns become
// absent keys; stored texts, empty ones included, are kept; flags are true exactly at 1.

#include "core/database/models/queries.h"
#include "routes/patients/types.h"

namespace norvessa::routes::patients {

PatientAllergy ToAllergy(const models::PatientAllergy& row);
PatientCondition ToCondition(const models::PatientCondition& row);
PatientMedicalHistoryEntry ToHistoryEntry(const models::PatientMedicalHistory& row);
PatientEmergencyContact ToEmergencyContact(const models::PatientEmergencyContact& row);
PatientMedication ToMedication(const models::PatientMedication& row);
PatientVaccination ToVaccination(const models::PatientVaccination& row);
PatientConventionEnrollment ToConventionEnrollment(const models::PatientConventionEnrollment& row,
                                                   std::string convention_name,
                                                   std::string payer_type);
PatientConventionEnrollment ToConventionEnrollment(const models::ListConventionEnrollmentsRow& row);
PatientConsultationSummary ToConsultationSummary(
    const models::ListRecentPatientConsultationsRow& row);
PatientAppointmentSummary ToAppointmentSummary(const models::ListRecentPatientAppointmentsRow& row);

template <class Record, class Row, class Convert>
std::vector<Record> MapRows(const std::vector<Row>& rows, Convert convert) {
  std::vector<Record> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(convert(row));
  return out;
}

}  // namespace norvessa::routes::patients
