/*
 * Stands between the prescription routes and the service. Creating, voiding and toggling a
 * favourite are checked against a rule table, a lookup has its UUID checked, and the list and
 * quick picks go straight through. Whatever the service returns is turned into the answer's
 * envelope in one common way.
 */
#include "routes/prescriptions/controllers.h"

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/prescriptions/validations.h"

namespace norvessa::routes::prescriptions {

namespace {

// Shared by the three checked requests. The map is built from the filled-in request, not from the
// raw body, so the rules also see values the route has set, such as the resolved practitioner or
// the UUID from the path.
template <class Request>
Status CheckPrescriptionBody(const Request& request, const validator::Rules& rules) {
  Json body = helpers::BuildBodyMap(request);
  return validator::Validate(body, rules);
}

}  // namespace

Envelope<Prescription> PrescriptionController::CreatePrescription(
    const CreatePrescriptionRequest& request) {
  if (auto st = CheckPrescriptionBody(request, CreatePrescriptionRules()); !st) {
    return helpers::Invalid<Prescription>(st.error());
  }
  return helpers::Respond(service_.CreatePrescription(request));
}

Envelope<Prescription> PrescriptionController::GetPrescriptionByUUID(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) return helpers::Invalid<Prescription>(st.error());
  return helpers::Respond(service_.GetPrescriptionByUUID(uuid));
}

Envelope<PrescriptionListResponse> PrescriptionController::ListPrescriptions(
    const ListPrescriptionsRequest& request) {
  // No rule table is applied: paging, dates and search text reach the service just as the route
  // filled them in.
  return helpers::Respond(service_.ListPrescriptions(request));
}

Envelope<Prescription> PrescriptionController::VoidPrescription(
    const VoidPrescriptionRequest& request) {
  if (auto st = CheckPrescriptionBody(request, VoidPrescriptionRules()); !st) {
    return helpers::Invalid<Prescription>(st.error());
  }
  return helpers::Respond(service_.VoidPrescription(request));
}

Envelope<QuickPicksResponse> PrescriptionController::ToggleDrugFavorite(
    const ToggleDrugFavoriteRequest& request) {
  if (auto st = CheckPrescriptionBody(request, ToggleDrugFavoriteRules()); !st) {
    return helpers::Invalid<QuickPicksResponse>(st.error());
  }
  return helpers::Respond(service_.ToggleDrugFavorite(request));
}

Envelope<QuickPicksResponse> PrescriptionController::GetQuickPicks(
    const QuickPicksRequest& request) {
  return helpers::Respond(service_.GetQuickPicks(request));
}

}  // namespace norvessa::routes::prescriptions
