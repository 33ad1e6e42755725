#pragma once

// ConsultationController: checks what a request brings (the rule table for a save, the UUID
// form for a path) and calls the service. No HTTP types here.

#include <string_view>
#include <vector>

#include "routes/consultations/services.h"

namespace norvessa::routes::consultations {

class ConsultationController {
 public:
  explicit ConsultationController(ConsultationService& service) : service_(service) {}

  Envelope<Consultation> UpsertConsultation(std::string_view actor_uuid,
                                            UpsertConsultationRequest request);
  Envelope<Consultation> GetConsultationByUUID(std::string_view uuid);
  Envelope<Consultation> GetConsultationByAppointment(std::string_view appointment_uuid);
  Envelope<std::vector<Consultation>> ListConsultations(const ListConsultationsRequest& request);
  Envelope<Consultation> DeleteConsultation(std::string_view uuid);

 private:
  ConsultationService& service_;
};

}  // namespace norvessa::routes::consultations
