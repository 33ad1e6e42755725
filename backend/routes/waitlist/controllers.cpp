/*
 * Checks each waiting-list request before the service sees it and turns a failed check into a
 * finished answer. The three posted bodies take one path, a shared template that validates and
 * then normalises. The two calls that name a single entry check the form of the UUID, while the
 * list and the board go straight through. The one thing held is a reference to the service, which
 * must outlive the controller.
 */
#include "routes/waitlist/controllers.h"

#include <utility>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/waitlist/validations.h"

namespace norvessa::routes::waitlist {

namespace {

// The body map against the table; then the listed values take the form the rules compared.
template <class Request>
Status CheckWaitlistBody(Request& request, const validator::Rules& rules) {
  Json body = helpers::BuildBodyMap(request);
  NV_RETURN_IF_ERROR(validator::Validate(body, rules));
  // Runs only once the rules have passed, so a refusal is about the text as it was sent. A
  // priority sent as "URGENT" is accepted and goes on to the service as "urgent".
  NormalizeListedValues(request);
  return Ok();
}

}  // namespace

Envelope<WaitlistEntry> WaitlistController::UpsertWaitlistEntry(UpsertWaitlistRequest request,
                                                                std::string_view actor_uuid) {
  if (auto st = CheckWaitlistBody(request, UpsertWaitlistRules()); !st) {
    return helpers::Invalid<WaitlistEntry>(st.error());
  }
  return waitlist_service_.UpsertWaitlistEntry(request, actor_uuid);
}

StatusChange WaitlistController::SetWaitlistStatus(SetWaitlistStatusRequest request) {
  if (auto st = CheckWaitlistBody(request, SetWaitlistStatusRules()); !st) {
    return StatusChange{helpers::Invalid<WaitlistEntry>(st.error()), {}};
  }
  return waitlist_service_.SetWaitlistStatus(request);
}

Booking WaitlistController::ScheduleFromWaitlist(ScheduleFromWaitlistRequest request) {
  if (auto st = CheckWaitlistBody(request, ScheduleFromWaitlistRules()); !st) {
    // With no appointment in the result, the route has no visit to announce.
    return Booking{helpers::Invalid<ScheduledFromWaitlist>(st.error()), std::nullopt};
  }
  return waitlist_service_.ScheduleFromWaitlist(request);
}

Envelope<WaitlistEntry> WaitlistController::GetWaitlistEntryByUUID(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) {
    return helpers::Invalid<WaitlistEntry>(st.error());
  }
  return waitlist_service_.GetWaitlistEntryByUUID(uuid);
}

Envelope<WaitlistEntry> WaitlistController::DeleteWaitlistEntry(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) {
    return helpers::Invalid<WaitlistEntry>(st.error());
  }
  return waitlist_service_.DeleteWaitlistEntry(uuid);
}

Envelope<std::vector<WaitlistEntry>> WaitlistController::ListWaitlistEntries(
    const ListWaitlistRequest& request) {
  // Filters are passed on unchecked; the service resolves the row limit.
  return waitlist_service_.ListWaitlistEntries(request);
}

Envelope<WaitlistBoard> WaitlistController::GetWaitlistBoard(const ListWaitlistRequest& request) {
  return waitlist_service_.GetWaitlistBoard(request);
}

}  // namespace norvessa::routes::waitlist
