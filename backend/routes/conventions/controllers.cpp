/*
 * Turns away malformed input before the service is called. A save is turned into a JSON body,
 * checked against the rule table, normalized and only then handed on. Calls that name a convention
 * in the path share one UUID check, while the listing has nothing to check and goes straight
 * through.
 */
#include "routes/conventions/controllers.h"

#include <utility>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/conventions/validations.h"

namespace norvessa::routes::conventions {

namespace {

// A path UUID's check, then the call.
template <class Call>
auto WithConventionUUID(std::string_view uuid, Call call) -> decltype(call()) {
  using Answer = decltype(call());
  // The refusal must have the same envelope type as the call would return. Taking the type of its
  // data member lets one template serve answers holding a Convention and answers holding a list of
  // services.
  if (auto st = helpers::ValidateUUID(uuid); !st) {
    return helpers::Invalid<decltype(Answer::data)>(st.error());
  }
  return call();
}

}  // namespace

Envelope<Convention> ConventionController::UpsertConvention(UpsertConventionRequest request,
                                                            std::string_view actor_uuid) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, UpsertConventionRules()); !st) {
    return helpers::Invalid<Convention>(st.error());
  }
  // Changes this method's own copy of the request, after the rules passed and before the service
  // stores it: a payer type " CNAS" is saved as "cnas".
  NormalizeListedValues(request);
  return helpers::Respond(convention_service_.UpsertConvention(request, actor_uuid));
}

Envelope<std::vector<Convention>> ConventionController::ListConventions(bool active_only) {
  return convention_service_.ListConventions(active_only);
}

Envelope<Convention> ConventionController::DeleteConvention(std::string_view uuid) {
  return WithConventionUUID(uuid, [&] { return convention_service_.DeleteConvention(uuid); });
}

Envelope<std::vector<services::Service>> ConventionController::SetConventionServices(
    std::string_view convention_uuid, const std::vector<std::string>& service_uuids) {
  // Capturing by reference is enough, since the call runs before WithConventionUUID returns.
  return WithConventionUUID(convention_uuid, [&] {
    return convention_service_.SetConventionServices(convention_uuid, service_uuids);
  });
}

Envelope<std::vector<services::Service>> ConventionController::ListServicesForConvention(
    std::string_view convention_uuid) {
  return WithConventionUUID(convention_uuid, [&] {
    return convention_service_.ListServicesForConvention(convention_uuid);
  });
}

}  // namespace norvessa::routes::conventions
