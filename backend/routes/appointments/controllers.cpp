/*
 * Each method either refuses a request before the service sees it or returns the service's answer
 * as it came. The three calls with a body share CheckAppointmentBody, which validates a Json map
 * of the request and only then rewrites the request itself, so the service works on normalised
 * values. The two calls by UUID check the form of the path value. The rest pass their arguments on
 * unchecked, so a bad day is refused below this layer.
 */
#include "routes/appointments/controllers.h"

#include <utility>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/appointments/validations.h"

namespace norvessa::routes::appointments {

namespace {

// The body map against the table; then the listed values take the form the rules compared.
template <class Request>
Status CheckAppointmentBody(Request& request, const validator::Rules& rules) {
  // The rules read this map and not the request, so they judge the values as they stood before
  // normalising.
  Json body = helpers::BuildBodyMap(request);
  NV_RETURN_IF_ERROR(validator::Validate(body, rules));
  // The test is made at compile time: a request type with no NormalizeListedValues overload skips
  // the step without an error.
  if constexpr (requires { NormalizeListedValues(request); }) NormalizeListedValues(request);
  return Ok();
}

}  // namespace

Envelope<Appointment> AppointmentController::UpsertAppointment(UpsertAppointmentRequest request,
                                                               std::string_view actor_uuid) {
  // The request is this method's own copy, so normalising it in place does not reach the caller.
  if (auto st = CheckAppointmentBody(request, UpsertAppointmentRules()); !st) {
    return helpers::Invalid<Appointment>(st.error());
  }
  return service_.UpsertAppointment(request, actor_uuid);
}

StatusMove AppointmentController::SetAppointmentStatus(SetAppointmentStatusRequest request,
                                                       std::string_view actor_uuid) {
  if (auto st = CheckAppointmentBody(request, SetAppointmentStatusRules()); !st) {
    // Nothing was moved, so there is no reopened payment and no previous status.
    return StatusMove{helpers::Invalid<Appointment>(st.error()), std::nullopt, {}};
  }
  return service_.MoveAppointmentStatus(request, actor_uuid);
}

Envelope<Appointment> AppointmentController::GetAppointmentByUUID(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) return helpers::Invalid<Appointment>(st.error());
  return service_.GetAppointmentByUUID(uuid);
}

Envelope<Appointment> AppointmentController::DeleteAppointment(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) return helpers::Invalid<Appointment>(st.error());
  return service_.DeleteAppointment(uuid);
}

Envelope<std::vector<Appointment>> AppointmentController::ListAppointments(
    const ListAppointmentsRequest& request) {
  return service_.ListAppointments(request);
}

Envelope<DayBoard> AppointmentController::GetAppointmentDayBoard(std::string_view day) {
  return service_.GetDayBoard(day);
}

Envelope<AppointmentStats> AppointmentController::GetAppointmentStats(std::string_view day) {
  return service_.GetAppointmentStats(day);
}

Envelope<CallNextPatientResponse> AppointmentController::CallNextPatient(
    std::string_view practitioner_uuid) {
  return service_.CallNextPatient(practitioner_uuid);
}

Envelope<SlotCheck> AppointmentController::CheckAppointmentSlot(SlotCheckRequest request) {
  if (auto st = CheckAppointmentBody(request, CheckSlotRules()); !st) {
    return helpers::Invalid<SlotCheck>(st.error());
  }
  return service_.CheckSlot(request);
}

}  // namespace norvessa::routes::appointments
