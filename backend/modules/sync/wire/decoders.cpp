/*
 * Maps a synchronised kind to the function that decodes one of its JSON records. The row headers
 * included here supply the struct types, and kDecoders pairs each batch key with an instantiation
 * of DecodeAs for one of them, or with CheckDeletionRecord for deletion records. DecoderOf takes a
 * Kind, searches the table by its push_key and hands the function back without calling it. The
 * table is constexpr and never written, so lookups share no mutable state and need no setup call
 * first. A new kind needs its row header, a line in the table and an entry in kKinds with the same
 * key.
 */
#include <array>

#include "modules/sync/wire/batch.h"
#include "modules/sync/wire/appointments.h"
#include "modules/sync/wire/consultations.h"
#include "modules/sync/wire/patients.h"
#include "modules/sync/wire/records.h"
#include "modules/sync/wire/uploads.h"
#include "modules/sync/wire/employees.h"
#include "modules/sync/wire/services.h"
#include "modules/sync/wire/conventions.h"
#include "modules/sync/wire/practitioners.h"
#include "modules/sync/wire/convention_services.h"
#include "modules/sync/wire/service_components.h"
#include "modules/sync/wire/role_nav_access.h"
#include "modules/sync/wire/drugs.h"
#include "modules/sync/wire/practitioner_drug_favorites.h"
#include "modules/sync/wire/practitioner_drug_usage.h"
#include "modules/sync/wire/patient_allergies.h"
#include "modules/sync/wire/patient_conditions.h"
#include "modules/sync/wire/patient_emergency_contacts.h"
#include "modules/sync/wire/patient_medical_history.h"
#include "modules/sync/wire/patient_vaccinations.h"
#include "modules/sync/wire/waitlist.h"
#include "modules/sync/wire/staff_schedules.h"
#include "modules/sync/wire/document_templates.h"
#include "modules/sync/wire/payments.h"
#include "modules/sync/wire/payment_revisions.h"
#include "modules/sync/wire/payment_transactions.h"
#include "modules/sync/wire/payment_line_items.h"
#include "modules/sync/wire/notifications.h"
#include "modules/sync/wire/visit_services.h"
#include "modules/sync/wire/prescriptions.h"
#include "modules/sync/wire/lab_requests.h"
#include "modules/sync/wire/documents.h"
#include "modules/sync/wire/patient_convention_enrollments.h"
#include "modules/sync/wire/consultation_attachments.h"
#include "modules/sync/wire/patient_medications.h"
#include "modules/sync/wire/lab_request_items.h"
#include "modules/sync/wire/prescription_items.h"
#include "modules/sync/wire/sync_deletions.h"

namespace norvessa::sync::wire {
namespace {

// Ties a batch key to a decoder. It has no place number, because the search compares keys and an
// entry's position in the array does not affect the result.
struct KindDecoder {
  // Must equal Kind::push_key character for character, not the table name or the answer key. The
  // payments kind is listed as "invoices" and decodes as PaymentRow; an entry under "payments"
  // would never be found.
  std::string_view push_key;
  // A plain function address, which lets the whole table be built at compile time.
  RecordDecoder decode;
};

// One line per kind whose wire record is built, in place order.
constexpr std::array kDecoders{
    KindDecoder{"uploads", &DecodeAs<UploadRow>},
    KindDecoder{"employees", &DecodeAs<EmployeeRow>},
    KindDecoder{"services", &DecodeAs<ServiceRow>},
    KindDecoder{"conventions", &DecodeAs<ConventionRow>},
    KindDecoder{"practitioners", &DecodeAs<PractitionerRow>},
    KindDecoder{"patients", &DecodeAs<PatientRow>},
    KindDecoder{"appointments", &DecodeAs<AppointmentRow>},
    KindDecoder{"consultations", &DecodeAs<ConsultationRow>},
    KindDecoder{"conventionServices", &DecodeAs<ConventionServiceRow>},
    KindDecoder{"serviceComponents", &DecodeAs<ServiceComponentRow>},
    KindDecoder{"roleNavAccess", &DecodeAs<RoleNavAccessRow>},
    KindDecoder{"drugs", &DecodeAs<DrugRow>},
    KindDecoder{"practitionerDrugFavorites", &DecodeAs<PractitionerDrugFavoriteRow>},
    KindDecoder{"practitionerDrugUsage", &DecodeAs<PractitionerDrugUsageRow>},
    KindDecoder{"patientAllergies", &DecodeAs<PatientAllergyRow>},
    KindDecoder{"patientConditions", &DecodeAs<PatientConditionRow>},
    KindDecoder{"patientEmergencyContacts", &DecodeAs<PatientEmergencyContactRow>},
    KindDecoder{"patientMedicalHistory", &DecodeAs<PatientMedicalHistoryRow>},
    KindDecoder{"patientVaccinations", &DecodeAs<PatientVaccinationRow>},
    KindDecoder{"waitlist", &DecodeAs<WaitlistRow>},
    KindDecoder{"staffSchedules", &DecodeAs<StaffScheduleRow>},
    KindDecoder{"documentTemplates", &DecodeAs<DocumentTemplateRow>},
    KindDecoder{"invoices", &DecodeAs<PaymentRow>},
    KindDecoder{"paymentRevisions", &DecodeAs<PaymentRevisionRow>},
    KindDecoder{"paymentTransactions", &DecodeAs<PaymentTransactionRow>},
    KindDecoder{"paymentLineItems", &DecodeAs<PaymentLineItemRow>},
    KindDecoder{"notifications", &DecodeAs<NotificationRow>},
    KindDecoder{"visitServices", &DecodeAs<VisitServiceRow>},
    KindDecoder{"prescriptions", &DecodeAs<PrescriptionRow>},
    KindDecoder{"labRequests", &DecodeAs<LabRequestRow>},
    KindDecoder{"documents", &DecodeAs<DocumentRow>},
    KindDecoder{"patientConventionEnrollments", &DecodeAs<PatientConventionEnrollmentRow>},
    KindDecoder{"consultationAttachments", &DecodeAs<ConsultationAttachmentRow>},
    KindDecoder{"patientMedications", &DecodeAs<PatientMedicationRow>},
    KindDecoder{"labRequestItems", &DecodeAs<LabRequestItemRow>},
    KindDecoder{"prescriptionItems", &DecodeAs<PrescriptionItemRow>},
    KindDecoder{"syncDeletions", &CheckDeletionRecord},
};

}  // namespace

// Reads push_key alone, so the other members of the Kind play no part. For place 9 the key
// compared is "patientAllergies", not the answer key "allergies", and the result is the
// PatientAllergyRow decoder.
RecordDecoder DecoderOf(const Kind& kind) {
  // The first match wins: a second entry with the same key would compile and stay unreachable.
  for (const auto& d : kDecoders) {
    if (d.push_key == kind.push_key) return d.decode;
  }
  // A kind without an entry gives null, so the caller has to test the result before calling
  // through it.
  return nullptr;
}

}  // namespace norvessa::sync::wire
