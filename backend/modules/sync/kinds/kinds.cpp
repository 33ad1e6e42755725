/*
 * Settles which record kinds take part in sync and in what order they are registered. The includes
 * bring in the traits that tie each kind to its rows, wire record and store calls; their own order
 * has no meaning, only the order of the calls in RegisterKinds does. Records that name other
 * records by uuid come after the kinds they name, and deletions close the list, so a new kind
 * needs its line placed by what it refers to, not simply added at the end.
 */
#include "modules/sync/kinds/kinds.h"

#include "modules/sync/kinds/appointments.h"
#include "modules/sync/kinds/consultations.h"
#include "modules/sync/kinds/patients.h"
#include "modules/sync/kinds/uploads.h"
#include "modules/sync/kinds/employees.h"
#include "modules/sync/kinds/services.h"
#include "modules/sync/kinds/conventions.h"
#include "modules/sync/kinds/practitioners.h"
#include "modules/sync/kinds/convention_services.h"
#include "modules/sync/kinds/service_components.h"
#include "modules/sync/kinds/role_nav_access.h"
#include "modules/sync/kinds/drugs.h"
#include "modules/sync/kinds/practitioner_drug_favorites.h"
#include "modules/sync/kinds/practitioner_drug_usage.h"
#include "modules/sync/kinds/patient_allergies.h"
#include "modules/sync/kinds/patient_conditions.h"
#include "modules/sync/kinds/patient_emergency_contacts.h"
#include "modules/sync/kinds/patient_medical_history.h"
#include "modules/sync/kinds/patient_vaccinations.h"
#include "modules/sync/kinds/waitlist.h"
#include "modules/sync/kinds/staff_schedules.h"
#include "modules/sync/kinds/document_templates.h"
#include "modules/sync/kinds/payments.h"
#include "modules/sync/kinds/payment_revisions.h"
#include "modules/sync/kinds/payment_transactions.h"
#include "modules/sync/kinds/payment_line_items.h"
#include "modules/sync/kinds/notifications.h"
#include "modules/sync/kinds/visit_services.h"
#include "modules/sync/kinds/prescriptions.h"
#include "modules/sync/kinds/lab_requests.h"
#include "modules/sync/kinds/documents.h"
#include "modules/sync/kinds/patient_convention_enrollments.h"
#include "modules/sync/kinds/consultation_attachments.h"
#include "modules/sync/kinds/patient_medications.h"
#include "modules/sync/kinds/lab_request_items.h"
#include "modules/sync/kinds/prescription_items.h"
#include "modules/sync/kinds/sync_deletions.h"

namespace norvessa::sync {

// Registers one kind per line and returns the first error at once, leaving the kinds after it
// unregistered. Nothing here takes back the lines that already succeeded, so a registry that came
// with an error holds only part of the list.
Status RegisterKinds(KindRegistry& registry) {
  // Uploads stand ahead of the kinds that point at them; a lab request item, for example, carries
  // the uuid of its result upload.
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Uploads>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Employees>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Services>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Conventions>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Practitioners>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Patients>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Appointments>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Consultations>(registry));
  // The pair this link holds is a convention and a service, both registered above.
  NV_RETURN_IF_ERROR(RegisterKind<kinds::ConventionServices>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::ServiceComponents>(registry));
  // A grant names its role, and roles are not a kind in this list: a station that lacks the role
  // refuses the grant instead of receiving the role first.
  NV_RETURN_IF_ERROR(RegisterKind<kinds::RoleNavAccess>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Drugs>(registry));
  // Favourites and usage counts are resolved to a local drug when applied and fail if it is not
  // there, so drugs come before both.
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PractitionerDrugFavorites>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PractitionerDrugUsage>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PatientAllergies>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PatientConditions>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PatientEmergencyContacts>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PatientMedicalHistory>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PatientVaccinations>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Waitlist>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::StaffSchedules>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::DocumentTemplates>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Payments>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PaymentRevisions>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PaymentTransactions>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PaymentLineItems>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Notifications>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::VisitServices>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Prescriptions>(registry));
  // A request names its patient, practitioner, appointment and consultation, all registered above,
  // and must itself precede its items.
  NV_RETURN_IF_ERROR(RegisterKind<kinds::LabRequests>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Documents>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PatientConventionEnrollments>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::ConsultationAttachments>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PatientMedications>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::LabRequestItems>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PrescriptionItems>(registry));
  // Deletions stay last: a replaced link then meets its successor before its own deletion record
  // arrives, the order MakeWayForPulledLink is written for.
  NV_RETURN_IF_ERROR(RegisterKind<kinds::SyncDeletions>(registry));
  return Ok();
}

}  // namespace norvessa::sync
