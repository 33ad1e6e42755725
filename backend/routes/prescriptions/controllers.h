#pragma once

// PrescriptionController: the rule tables and path checks before the service. No HTTP types;
// a refused check answers "Validation failed" without calling the service.

#include <string_view>

#include "routes/prescriptions/services.h"

namespace norvessa::routes::prescriptions {

class PrescriptionController {
 public:
  explicit PrescriptionController(PrescriptionService& service) : service_(service) {}

  Envelope<Prescription> CreatePrescription(const CreatePrescriptionRequest& request);
  Envelope<Prescription> GetPrescriptionByUUID(std::string_view uuid);
  Envelope<PrescriptionListResponse> ListPrescriptions(const ListPrescriptionsRequest& request);
  Envelope<Prescription> VoidPrescription(const VoidPrescriptionRequest& request);
  Envelope<QuickPicksResponse> ToggleDrugFavorite(const ToggleDrugFavoriteRequest& request);
  Envelope<QuickPicksResponse> GetQuickPicks(const QuickPicksRequest& request);

 private:
  PrescriptionService& service_;
};

inline PrescriptionController NewPrescriptionController(PrescriptionService& service) {
  return PrescriptionController(service);
}

}  // namespace norvessa::routes::prescriptions
