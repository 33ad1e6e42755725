#pragma once

// DrugController: checks what a request brings (the rule table for a saved drug, the UUID
// form for a path, the presence of a drug in the checks) and calls the service. No HTTP
// types here; every method answers an envelope.

#include <optional>
#include <string_view>
#include <vector>

#include "routes/drugs/services.h"

namespace norvessa::routes::drugs {

class DrugController {
 public:
  explicit DrugController(DrugService& service) : service_(service) {}

  Envelope<Drug> UpsertDrug(UpsertDrugRequest request, std::string_view actor_uuid);
  Envelope<Drug> GetDrugByUUID(std::string_view uuid);
  Envelope<Drug> DeleteDrug(std::string_view uuid);
  Envelope<DrugListResponse> ListDrugs(const ListDrugsRequest& request);
  Envelope<DrugStats> GetDrugStats();
  Envelope<ImportResult> ImportDrugCatalog();
  Envelope<std::vector<InteractionClass>> ListInteractionClasses();
  CheckEnvelope<std::vector<AllergyConflict>> CheckAllergyConflicts(
      const CheckAllergyConflictsRequest& request);
  CheckEnvelope<std::optional<std::vector<DrugInteractionWarning>>> CheckDrugInteractions(
      const CheckDrugInteractionsRequest& request);

 private:
  DrugService& service_;
};

}  // namespace norvessa::routes::drugs
