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
#include "modules/sync/wire/visit_services.h"
#include "modules/sync/wire/prescriptions.h"
#include "modules/sync/wire/lab_requests.h"
#include "modules/sync/wire/documents.h"
#include "modules/sync/wire/patient_convention_enrollments.h"
#include "modules/sync/wire/consultation_attachments.h"
#include "modules/sync/wire/patient_medications.h"
#include "modules/sync/wire/lab_request_items.h"
#include "modules/sync/wire/prescription_items.h"

namespace norvessa::sync::wire {
namespace {

struct KindDecoder {
  std::string_view push_key;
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
    KindDecoder{"visitServices", &DecodeAs<VisitServiceRow>},
    KindDecoder{"prescriptions", &DecodeAs<PrescriptionRow>},
    KindDecoder{"labRequests", &DecodeAs<LabRequestRow>},
    KindDecoder{"documents", &DecodeAs<DocumentRow>},
    KindDecoder{"patientConventionEnrollments", &DecodeAs<PatientConventionEnrollmentRow>},
    KindDecoder{"consultationAttachments", &DecodeAs<ConsultationAttachmentRow>},
    KindDecoder{"patientMedications", &DecodeAs<PatientMedicationRow>},
    KindDecoder{"labRequestItems", &DecodeAs<LabRequestItemRow>},
    KindDecoder{"prescriptionItems", &DecodeAs<PrescriptionItemRow>},
};

}  // namespace

RecordDecoder DecoderOf(const Kind& kind) {
  for (const auto& d : kDecoders) {
    if (d.push_key == kind.push_key) return d.decode;
  }
  return nullptr;
}

}  // namespace norvessa::sync::wire
