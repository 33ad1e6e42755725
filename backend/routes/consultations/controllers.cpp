/*
 * Stands between the handlers and the service. A save is turned into a map and held against the
 * rule table, a path UUID is checked for its form, and a failed check is answered by Invalid
 * before the service is called.
 */
#include "routes/consultations/controllers.h"

#include <utility>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/consultations/validations.h"

namespace norvessa::routes::consultations {

namespace {

// A path UUID's check, then the call.
template <class Call>
Envelope<Consultation> WithConsultationUUID(std::string_view uuid, Call call) {
  // The service call comes in as a lambda, so it does not run for a malformed UUID.
  if (auto st = helpers::ValidateUUID(uuid); !st) return helpers::Invalid<Consultation>(st.error());
  return call();
}

}  // namespace

Envelope<Consultation> ConsultationController::UpsertConsultation(
    std::string_view actor_uuid, UpsertConsultationRequest request) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, UpsertConsultationRules()); !st) {
    return helpers::Invalid<Consultation>(st.error());
  }
  // The service gets `request`, not `body`, so trimming done on the map does not reach it; the
  // dates are put right on the request itself. " 2026-03-04" is saved without its space, while a
  // weight of " 70 " keeps both.
  NormalizeCheckedDates(request);
  return helpers::Respond(service_.UpsertConsultation(request, actor_uuid));
}

Envelope<Consultation> ConsultationController::GetConsultationByUUID(std::string_view uuid) {
  return WithConsultationUUID(uuid, [&] { return service_.GetConsultationByUUID(uuid); });
}

Envelope<Consultation> ConsultationController::GetConsultationByAppointment(
    std::string_view appointment_uuid) {
  return WithConsultationUUID(appointment_uuid, [&] {
    return service_.GetConsultationByAppointment(appointment_uuid);
  });
}

Envelope<std::vector<Consultation>> ConsultationController::ListConsultations(
    const ListConsultationsRequest& request) {
  return service_.ListConsultations(request);
}

Envelope<Consultation> ConsultationController::DeleteConsultation(std::string_view uuid) {
  return WithConsultationUUID(uuid, [&] { return service_.DeleteConsultation(uuid); });
}

}  // namespace norvessa::routes::consultations
