#pragma once

// ConsultationService: the clinical record of a visit. A save merges the request over the
// stored row and, for a consultation of a visit, moves that visit on the day's board, all in
// one BEGIN IMMEDIATE transaction; after the commit come the visit's announcement, its
// payment, the reload and the audit entry of an update. Reads go through the list query, so
// every answer carries the joined figures.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/broadcast/broadcast.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "core/types/response.h"
#include "routes/appointments/services.h"
#include "routes/consultations/types.h"
#include "routes/payments/services.h"

namespace norvessa::routes::consultations {

template <class T>
using Envelope = types::APIResponse<T>;

inline constexpr const char* kPatientLockedMessage =
    "This consultation's patient can no longer be changed";
inline constexpr const char* kPatientLockedError = "consultation has records of its patient";
inline constexpr const char* kOtherPatientVisitMessage = "This visit belongs to another patient";
inline constexpr const char* kOtherPatientVisitError = "appointment of another patient";
// A saved consultation whose visit moved on but got no payment: the save stands.
inline constexpr const char* kPaymentNotPreparedWarning =
    "Consultation saved, but failed to prepare its payment";

Consultation toConsultation(const models::ListConsultationsRow& row);

class ConsultationService {
 public:
  // `broadcaster` may be null: nothing is announced then.
  ConsultationService(database::Pool& pool, appointments::AppointmentService& appointments,
                      payments::PaymentService& payments, broadcast::Broadcaster* broadcaster,
                      std::shared_ptr<const Clock> clock = SystemClock::Shared());

  // `actor` empty: no audit entry.
  Envelope<Consultation> UpsertConsultation(const UpsertConsultationRequest& request,
                                            std::string_view actor);
  Envelope<Consultation> GetConsultationByUUID(std::string_view uuid);
  // The newest consultation of the visit, by day and then by creation.
  Envelope<Consultation> GetConsultationByAppointment(std::string_view appointment_uuid);
  Envelope<std::vector<Consultation>> ListConsultations(const ListConsultationsRequest& request);
  // Answers the record as it was before the deletion.
  Envelope<Consultation> DeleteConsultation(std::string_view uuid);

  // The list query with the uuid filter alone and limit 1; the no-rows error for none.
  Result<Consultation> findByUUID(models::Queries& q, std::string_view uuid);

 private:
  // What the save's transaction did to the visit, for the steps after the commit.
  struct VisitStep {
    std::optional<appointments::Appointment> appointment;  // the live visit of the saved row
    bool announce = false;                                 // its status was set
  };
  // The visit's move inside the save's transaction; a refusal is the save's answer.
  Result<VisitStep> syncAppointment(models::Queries& q, const UpsertConsultationRequest& request,
                                    std::optional<appointments::Appointment> appointment);

  database::Pool& db_;
  appointments::AppointmentService& appointments_;
  payments::PaymentService& payments_;
  broadcast::Broadcaster* broadcaster_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace norvessa::routes::consultations
