#pragma once

// AppointmentController: checks what a request brings (a rule table for a body, the UUID
// form for a path) and calls the service. No HTTP types here.

#include <string_view>
#include <vector>

#include "routes/appointments/services.h"

namespace norvessa::routes::appointments {

class AppointmentController {
 public:
  explicit AppointmentController(AppointmentService& service) : service_(service) {}

  Envelope<Appointment> UpsertAppointment(UpsertAppointmentRequest request,
                                          std::string_view actor_uuid);
  // The move with the payment it reopened; a refused check is the answer alone.
  StatusMove SetAppointmentStatus(SetAppointmentStatusRequest request, std::string_view actor_uuid);
  Envelope<Appointment> GetAppointmentByUUID(std::string_view uuid);
  Envelope<Appointment> DeleteAppointment(std::string_view uuid);
  Envelope<std::vector<Appointment>> ListAppointments(const ListAppointmentsRequest& request);
  Envelope<DayBoard> GetAppointmentDayBoard(std::string_view day);
  Envelope<AppointmentStats> GetAppointmentStats(std::string_view day);
  Envelope<CallNextPatientResponse> CallNextPatient(std::string_view practitioner_uuid);
  Envelope<SlotCheck> CheckAppointmentSlot(SlotCheckRequest request);

 private:
  AppointmentService& service_;
};

}  // namespace norvessa::routes::appointments
