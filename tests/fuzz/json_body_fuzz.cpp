// libFuzzer target for the JSON bodies the routes accept, what any paired station or
// anyone on the clinic's network can send. The first byte picks one request record of a
// route family (the table below holds every record the families decode, with the rule
// table its route checks it against); the rest is the body. A body that decodes must
// encode to JSON that decodes to the same record, and its body map must go through the
// rule table and the normalising of listed values as the controllers run them. A body
// that does not decode must say why, since that text is the 400 answer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/json_record.h"
#include "core/helpers/body_map.h"
#include "core/validator/validator.h"
#include "routes/appointments/types.h"
#include "routes/appointments/validations.h"
#include "routes/auth/types.h"
#include "routes/auth/validations.h"
#include "routes/business/types.h"
#include "routes/business/validations.h"
#include "routes/consultation_attachments/types.h"
#include "routes/consultation_attachments/validations.h"
#include "routes/consultations/types.h"
#include "routes/consultations/validations.h"
#include "routes/conventions/types.h"
#include "routes/conventions/validations.h"
#include "routes/document_templates/types.h"
#include "routes/document_templates/validations.h"
#include "routes/documents/types.h"
#include "routes/documents/validations.h"
#include "routes/drugs/types.h"
#include "routes/drugs/validations.h"
#include "routes/employees/staff/types.h"
#include "routes/imports/types.h"
#include "routes/lab_requests/types.h"
#include "routes/lab_requests/validations.h"
#include "routes/patients/types.h"
#include "routes/patients/validations.h"
#include "routes/payments/types.h"
#include "routes/payments/validations.h"
#include "routes/practitioners/types.h"
#include "routes/practitioners/validations.h"
#include "routes/prescription_templates/types.h"
#include "routes/prescriptions/types.h"
#include "routes/prescriptions/validations.h"
#include "routes/print_settings/print_settings.h"
#include "routes/reports/types.h"
#include "routes/role_permissions/types.h"
#include "routes/services/types.h"
#include "routes/services/validations.h"
#include "routes/staff_schedules/types.h"
#include "routes/stations/types.h"
#include "routes/stations/validations.h"
#include "routes/uploads/types.h"
#include "routes/uploads/validations.h"
#include "routes/visit_services/types.h"
#include "routes/waitlist/types.h"
#include "routes/waitlist/validations.h"

namespace {

using namespace norvessa;
using namespace norvessa::routes;

using RulesOf = const validator::Rules& (*)();

// Runs one body through everything a route does with it before its handler: decode, encode, decode
// again, encode again, then the rule table and the normalising. A broken promise calls abort,
// which libFuzzer reports as a crash and saves with its input, while a plain return means the
// input was handled properly. Nothing is caught here, so an exception thrown by any of these steps
// ends the run as a crash too. Each instance has the same signature whatever the Request, so that
// its address fits the check field of the table.
template <class Request>
void Check(std::string_view body, RulesOf rules) {
  auto decoded = jsonrec::ParseJson<Request>(body);
  // Failing to decode is a normal outcome for random bytes, so it ends the run quietly. The one
  // thing held against the decoder is an error with an empty message.
  if (!decoded) {
    if (decoded.error().message.empty()) std::abort();
    return;
  }
  // The round trip starts from the encoded record and not from the body, because a body may differ
  // from it harmlessly, for example in spacing or in the order of its keys. What has to hold is
  // that the encoder and the decoder agree with each other.
  Json encoded;
  jsonrec::Encode(encoded, *decoded);
  // This decodes the JSON value directly instead of text, so the second pass tests the record's
  // own decoding and not the text parser again.
  auto again = jsonrec::FromJson<Request>(encoded);
  // A refusal here means that the encoder wrote something its own decoder will not take, whatever
  // the body was. That is a fault of the record's definition and never of the input.
  if (!again) std::abort();
  Json reencoded;
  jsonrec::Encode(reencoded, *again);
  // The two encodings are compared, not the two records, so a request type needs no equality
  // operator of its own. A field that is written but not read back, or read back with another
  // value, makes them differ.
  if (reencoded != encoded) std::abort();
  // Records listed without a rule table stop here, with only the round trip tested. They reach
  // neither the body map nor the normalising below, even if their type has a
  // NormalizeListedValues.
  if (rules == nullptr) return;
  // The record is moved, not copied, so decoded must not be read after this line. That is why the
  // round trip, which needs it intact, comes first. The local is not const, so the normalising can
  // change it in place.
  Request request = std::move(*decoded);
  // The map is built before the normalising, so the rules judge the values as they were sent and
  // not as they would be after clean-up.
  Json map = helpers::BuildBodyMap(request);
  // A body that the rules turn down is as ordinary as one that does not decode, so it returns
  // without aborting. Only values that got past the rules go on to be normalised.
  if (!validator::Validate(map, rules())) return;
  // The requires test lets one template serve types with and without this function: where no
  // overload accepts the request, the call is left out at compile time. The name is unqualified
  // and its argument depends on Request, so an overload in the request type's own namespace is
  // found by argument-dependent lookup. The result is not compared with anything, so trouble shows
  // only as a crash, an exception or a sanitizer report.
  if constexpr (requires { NormalizeListedValues(request); }) NormalizeListedValues(request);
}

// One row of the table. The record type is gone from both pointers, so the compiler cannot tell
// whether check and rules belong together; whoever adds a row has to pair them by hand.
struct Family {
  // A label made of namespace and record name. A row is picked by its position and not by this
  // text.
  const char* name;
  void (*check)(std::string_view, RulesOf);
  // A function and not a reference to the rules, so the table holds nothing but addresses and does
  // not depend on the order in which static objects are built. Null means that the record has no
  // rule table; two records may share one, as VoidDocumentRequest and VoidDocumentBody do.
  RulesOf rules;
};

// The order is part of the input format, since the first byte of a saved input picks a row by
// position. With these 80 rows, bytes 5 and 85 both pick LoginRequest. Inserting a row shifts
// every row after it, and even appending one changes what bytes from 80 up select. One byte
// reaches at most 256 rows.
const Family kFamilies[] = {
    {"appointments/UpsertAppointmentRequest", &Check<appointments::UpsertAppointmentRequest>, &appointments::UpsertAppointmentRules},
    {"appointments/SetAppointmentStatusRequest", &Check<appointments::SetAppointmentStatusRequest>, &appointments::SetAppointmentStatusRules},
    {"appointments/ListAppointmentsRequest", &Check<appointments::ListAppointmentsRequest>, nullptr},
    {"appointments/CallNextPatientRequest", &Check<appointments::CallNextPatientRequest>, nullptr},
    {"appointments/SlotCheckRequest", &Check<appointments::SlotCheckRequest>, nullptr},
    {"auth/LoginRequest", &Check<auth::LoginRequest>, &auth::LoginRules},
    {"auth/UpdateDetailsRequest", &Check<auth::UpdateDetailsRequest>, nullptr},
    {"auth/ChangePasswordRequest", &Check<auth::ChangePasswordRequest>, nullptr},
    {"business/UpsertBusinessDetailsRequest", &Check<business::UpsertBusinessDetailsRequest>, nullptr},
    {"consultation_attachments/CreateConsultationAttachmentRequest", &Check<consultation_attachments::CreateConsultationAttachmentRequest>, &consultation_attachments::CreateConsultationAttachmentRules},
    {"consultations/UpsertConsultationRequest", &Check<consultations::UpsertConsultationRequest>, &consultations::UpsertConsultationRules},
    {"consultations/ListConsultationsRequest", &Check<consultations::ListConsultationsRequest>, nullptr},
    {"conventions/UpsertConventionRequest", &Check<conventions::UpsertConventionRequest>, &conventions::UpsertConventionRules},
    {"conventions/SetConventionServicesRequest", &Check<conventions::SetConventionServicesRequest>, nullptr},
    {"conventions/UpsertConventionEnrollmentRequest", &Check<conventions::UpsertConventionEnrollmentRequest>, &conventions::UpsertConventionEnrollmentRules},
    {"document_templates/UpsertDocumentTemplateRequest", &Check<document_templates::UpsertDocumentTemplateRequest>, &document_templates::UpsertDocumentTemplateRules},
    {"documents/CreateDocumentRequest", &Check<documents::CreateDocumentRequest>, &documents::CreateDocumentRules},
    {"documents/PreviewDocumentRequest", &Check<documents::PreviewDocumentRequest>, &documents::PreviewDocumentRules},
    {"documents/VoidDocumentRequest", &Check<documents::VoidDocumentRequest>, &documents::VoidDocumentRules},
    {"documents/VoidDocumentBody", &Check<documents::VoidDocumentBody>, &documents::VoidDocumentRules},
    {"drugs/UpsertDrugRequest", &Check<drugs::UpsertDrugRequest>, &drugs::UpsertDrugRules},
    {"drugs/ListDrugsRequest", &Check<drugs::ListDrugsRequest>, nullptr},
    {"drugs/CheckAllergyConflictsRequest", &Check<drugs::CheckAllergyConflictsRequest>, nullptr},
    {"drugs/CheckDrugInteractionsRequest", &Check<drugs::CheckDrugInteractionsRequest>, nullptr},
    {"imports/ExportFailedImportsRequest", &Check<imports::ExportFailedImportsRequest>, nullptr},
    {"lab_requests/LabRequest", &Check<lab_requests::LabRequest>, nullptr},
    {"lab_requests/CreateLabRequestRequest", &Check<lab_requests::CreateLabRequestRequest>, &lab_requests::CreateLabRequestRules},
    {"lab_requests/UpdateLabRequestItemResultRequest", &Check<lab_requests::UpdateLabRequestItemResultRequest>, &lab_requests::UpdateLabRequestItemResultRules},
    {"lab_requests/VoidLabRequestRequest", &Check<lab_requests::VoidLabRequestRequest>, &lab_requests::VoidLabRequestRules},
    {"lab_requests/VoidLabRequestBody", &Check<lab_requests::VoidLabRequestBody>, &lab_requests::VoidLabRequestRules},
    {"patients/UpsertPatientAllergyRequest", &Check<patients::UpsertPatientAllergyRequest>, &patients::UpsertPatientAllergyRules},
    {"patients/UpsertPatientConditionRequest", &Check<patients::UpsertPatientConditionRequest>, &patients::UpsertPatientConditionRules},
    {"patients/UpsertPatientMedicalHistoryRequest", &Check<patients::UpsertPatientMedicalHistoryRequest>, &patients::UpsertPatientMedicalHistoryRules},
    {"patients/UpsertPatientEmergencyContactRequest", &Check<patients::UpsertPatientEmergencyContactRequest>, &patients::UpsertPatientEmergencyContactRules},
    {"patients/UpsertPatientMedicationRequest", &Check<patients::UpsertPatientMedicationRequest>, &patients::UpsertPatientMedicationRules},
    {"patients/StopPatientMedicationRequest", &Check<patients::StopPatientMedicationRequest>, &patients::StopPatientMedicationRules},
    {"patients/UpsertPatientVaccinationRequest", &Check<patients::UpsertPatientVaccinationRequest>, &patients::UpsertPatientVaccinationRules},
    {"patients/UpsertPatientRequest", &Check<patients::UpsertPatientRequest>, &patients::UpsertPatientRules},
    {"patients/ListPatientsRequest", &Check<patients::ListPatientsRequest>, nullptr},
    {"patients/SetPatientActiveRequest", &Check<patients::SetPatientActiveRequest>, &patients::SetPatientActiveRules},
    {"patients/CheckDuplicatePatientsRequest", &Check<patients::CheckDuplicatePatientsRequest>, nullptr},
    {"payments/UpsertPaymentTransactionRequest", &Check<payments::UpsertPaymentTransactionRequest>, &payments::UpsertPaymentTransactionRules},
    {"payments/ApplyConventionRequest", &Check<payments::ApplyConventionRequest>, &payments::ApplyConventionRules},
    {"payments/ApplyDiscountRequest", &Check<payments::ApplyDiscountRequest>, &payments::ApplyDiscountRules},
    {"payments/UpdateInsurerClaimRequest", &Check<payments::UpdateInsurerClaimRequest>, &payments::UpdateInsurerClaimRules},
    {"payments/ListPaymentsRequest", &Check<payments::ListPaymentsRequest>, nullptr},
    {"practitioners/SetPractitionerActiveRequest", &Check<practitioners::SetPractitionerActiveRequest>, &practitioners::SetPractitionerActiveRules},
    {"practitioners/UpsertPractitionerRequest", &Check<practitioners::UpsertPractitionerRequest>, &practitioners::UpsertPractitionerRules},
    {"prescription_templates/UpsertTemplateRequest", &Check<prescription_templates::UpsertTemplateRequest>, nullptr},
    {"prescriptions/CreatePrescriptionItemRequest", &Check<prescriptions::CreatePrescriptionItemRequest>, nullptr},
    {"prescriptions/CreatePrescriptionRequest", &Check<prescriptions::CreatePrescriptionRequest>, &prescriptions::CreatePrescriptionRules},
    {"prescriptions/ListPrescriptionsRequest", &Check<prescriptions::ListPrescriptionsRequest>, nullptr},
    {"prescriptions/VoidPrescriptionRequest", &Check<prescriptions::VoidPrescriptionRequest>, &prescriptions::VoidPrescriptionRules},
    {"prescriptions/VoidPrescriptionBody", &Check<prescriptions::VoidPrescriptionBody>, &prescriptions::VoidPrescriptionRules},
    {"prescriptions/ToggleDrugFavoriteRequest", &Check<prescriptions::ToggleDrugFavoriteRequest>, &prescriptions::ToggleDrugFavoriteRules},
    {"prescriptions/QuickPicksRequest", &Check<prescriptions::QuickPicksRequest>, nullptr},
    {"reports/ReportRangeRequest", &Check<reports::ReportRangeRequest>, nullptr},
    {"role_permissions/SetRoleNavAccessRequest", &Check<role_permissions::SetRoleNavAccessRequest>, nullptr},
    {"services/UpsertServiceRequest", &Check<services::UpsertServiceRequest>, &services::UpsertServiceRules},
    {"services/ListServicesRequest", &Check<services::ListServicesRequest>, nullptr},
    {"services/SetServiceActiveRequest", &Check<services::SetServiceActiveRequest>, nullptr},
    {"services/SetServiceComponentsRequest", &Check<services::SetServiceComponentsRequest>, nullptr},
    {"services/ListCatalogRequest", &Check<services::ListCatalogRequest>, nullptr},
    {"services/ImportServicesRequest", &Check<services::ImportServicesRequest>, nullptr},
    {"staff_schedules/UpsertStaffScheduleRequest", &Check<staff_schedules::UpsertStaffScheduleRequest>, nullptr},
    {"stations/UpsertStationRequest", &Check<stations::UpsertStationRequest>, &stations::UpsertStationRules},
    {"stations/SetPrimaryRequest", &Check<stations::SetPrimaryRequest>, nullptr},
    {"uploads/CreateUploadRequest", &Check<uploads::CreateUploadRequest>, nullptr},
    {"uploads/UpdateUploadRequest", &Check<uploads::UpdateUploadRequest>, &uploads::UpdateUploadRules},
    {"uploads/MarkSyncedRequest", &Check<uploads::MarkSyncedRequest>, &uploads::MarkSyncedRules},
    {"uploads/SyncOneRequest", &Check<uploads::SyncOneRequest>, nullptr},
    {"uploads/ListUploadsRequest", &Check<uploads::ListUploadsRequest>, nullptr},
    {"visit_services/UpsertVisitServiceRequest", &Check<visit_services::UpsertVisitServiceRequest>, nullptr},
    {"waitlist/UpsertWaitlistRequest", &Check<waitlist::UpsertWaitlistRequest>, &waitlist::UpsertWaitlistRules},
    {"waitlist/SetWaitlistStatusRequest", &Check<waitlist::SetWaitlistStatusRequest>, &waitlist::SetWaitlistStatusRules},
    {"waitlist/ScheduleFromWaitlistRequest", &Check<waitlist::ScheduleFromWaitlistRequest>, &waitlist::ScheduleFromWaitlistRules},
    {"waitlist/ListWaitlistRequest", &Check<waitlist::ListWaitlistRequest>, nullptr},
    {"staff/UpsertStaffRequest", &Check<staff::UpsertStaffRequest>, nullptr},
    {"staff/SetStaffActiveRequest", &Check<staff::SetStaffActiveRequest>, nullptr},
    {"print_settings/PrintSettings", &Check<print_settings::PrintSettings>, nullptr},
};

}  // namespace

// libFuzzer calls this again and again in one process, so no input may leave state behind that
// changes the next run. The bytes are not null-terminated, and only size of them may be read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is no row to pick, and size - 1 below would wrap round to a huge
  // length. An input of one byte is fine: it tests the record with an empty body.
  if (size == 0) return 0;
  // The remainder keeps the index inside the table for every byte value, and the row count comes
  // from the array itself, so new rows need no change here.
  const Family& family = kFamilies[data[0] % (sizeof kFamilies / sizeof kFamilies[0])];
  // The view borrows libFuzzer's buffer, which is valid only during this call. For example, the
  // bytes 05 7B 7D hand the body {} to the login record with its rules.
  family.check(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), family.rules);
  // Zero lets libFuzzer keep the input in its corpus if it reached new code, and that includes
  // bodies that were refused.
  return 0;
}
