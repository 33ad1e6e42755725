/*
 * Stands between the routes and LabRequestService and turns bad input away before the service
 * runs. Reads by UUID and the print settings check the form of that UUID; creating, recording a
 * result and voiding run a rule table over the body through CheckLabBody. A refusal comes back as
 * an Envelope of the method's own response type, so the caller handles it like any service answer.
 * The two paged lists go to the service with their filters as given.
 */
#include "routes/lab_requests/controllers.h"

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/lab_requests/validations.h"

namespace norvessa::routes::lab_requests {

namespace {

// Returns nothing when the body passes, so a filled optional means refused and the caller must
// return it. T can't be deduced from the arguments, which is why callers name their response type;
// Request is deduced.
template <class T, class Request>
std::optional<Envelope<T>> CheckLabBody(const Request& request, const validator::Rules& rules) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, rules); !st) return helpers::Invalid<T>(st.error());
  return std::nullopt;
}

}  // namespace

// The filters aren't checked here. The patient and the consultation may be empty, as the list
// route sends an empty text for a query key that is absent.
Envelope<LabRequestListResponse> LabRequestController::ListLabRequests(
    std::string_view patient_uuid, std::string_view consultation_uuid, std::string_view search,
    bool include_voided, std::int64_t page, std::int64_t page_size) {
  return service_.ListLabRequests(patient_uuid, consultation_uuid, search, include_voided, page,
                                  page_size);
}

Envelope<ListLabResultsResponse> LabRequestController::ListLabResults(
    std::string_view search, bool pending_only, std::string_view from, std::string_view to,
    std::int64_t page, std::int64_t page_size) {
  return service_.ListLabResults(search, pending_only, from, to, page, page_size);
}

Envelope<LabRequest> LabRequestController::GetLabRequestByUUID(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) return helpers::Invalid<LabRequest>(st.error());
  return service_.GetLabRequestByUUID(uuid);
}

Envelope<std::vector<LabRequestItem>> LabRequestController::ListLabRequestItemsForAppointment(
    std::string_view appointment_uuid) {
  if (auto st = helpers::ValidateUUID(appointment_uuid); !st) {
    return helpers::Invalid<std::vector<LabRequestItem>>(st.error());
  }
  return service_.ListLabRequestItemsForAppointment(appointment_uuid);
}

Envelope<LabRequestPrintSettings> LabRequestController::GetLabRequestPrintSettings(
    std::string_view practitioner_uuid) {
  if (auto st = helpers::ValidateUUID(practitioner_uuid); !st) {
    return helpers::Invalid<LabRequestPrintSettings>(st.error());
  }
  return service_.GetPrintSettings(practitioner_uuid);
}

Envelope<LabRequestPrintSettings> LabRequestController::UpsertLabRequestPrintSettings(
    const UpsertLabRequestPrintSettingsRequest& request) {
  // The practitioner's UUID is the one field checked at this level. A body of {} leaves it empty
  // and is refused with "UUID is required".
  if (auto st = helpers::ValidateUUID(request.practitioner_uuid); !st) {
    return helpers::Invalid<LabRequestPrintSettings>(st.error());
  }
  return service_.UpsertPrintSettings(request);
}

// billed is passed through to collect the billing lines the creation adds. A body refused by the
// rules returns before the service call and leaves the vector as the caller gave it.
Envelope<LabRequest> LabRequestController::CreateLabRequest(
    const CreateLabRequestRequest& request, std::string_view actor_uuid,
    std::vector<models::VisitService>* billed) {
  if (auto refused = CheckLabBody<LabRequest>(request, CreateLabRequestRules())) return *refused;
  return service_.CreateLabRequest(request, actor_uuid, billed);
}

Envelope<LabRequestItem> LabRequestController::UpdateLabRequestItemResult(
    const UpdateLabRequestItemResultRequest& request) {
  if (auto refused = CheckLabBody<LabRequestItem>(request, UpdateLabRequestItemResultRules())) {
    return *refused;
  }
  return service_.UpdateLabRequestItemResult(request);
}

Envelope<LabRequest> LabRequestController::VoidLabRequest(const VoidLabRequestRequest& request) {
  if (auto refused = CheckLabBody<LabRequest>(request, VoidLabRequestRules())) return *refused;
  return service_.VoidLabRequest(request);
}

}  // namespace norvessa::routes::lab_requests
