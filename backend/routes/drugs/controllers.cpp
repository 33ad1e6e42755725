/*
 * Guards the drug service: a request that fails its check is answered with an Invalid envelope and
 * never reaches the service. A saved drug goes through the rule table and then through
 * normalising, while a read or a delete by UUID needs only a well-formed UUID. The two checks also
 * insist on a drug to look at, by UUID or by DCI. The remaining methods pass straight through, and
 * the controller keeps no state besides its reference to the service.
 */
#include "routes/drugs/controllers.h"

#include <utility>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/drugs/validations.h"

namespace norvessa::routes::drugs {

namespace {

// An empty string counts as not given, the same as an absent value; a string of blanks counts as
// given.
bool Given(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// The request is taken by value, so normalising works on a private copy. Validation comes first
// and judges the values as they were sent.
Envelope<Drug> DrugController::UpsertDrug(UpsertDrugRequest request, std::string_view actor_uuid) {
  Json body = helpers::BuildBodyMap(request);
  if (auto st = validator::Validate(body, UpsertDrugRules()); !st) {
    return helpers::Invalid<Drug>(st.error());
  }
  NormalizeListedValues(request);
  return service_.UpsertDrug(request, actor_uuid);
}

Envelope<Drug> DrugController::GetDrugByUUID(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) return helpers::Invalid<Drug>(st.error());
  return service_.GetDrugByUUID(uuid);
}

Envelope<Drug> DrugController::DeleteDrug(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) return helpers::Invalid<Drug>(st.error());
  return service_.DeleteDrug(uuid);
}

Envelope<DrugListResponse> DrugController::ListDrugs(const ListDrugsRequest& request) {
  return service_.ListDrugs(request);
}

Envelope<DrugStats> DrugController::GetDrugStats() { return service_.GetDrugStats(); }

Envelope<ImportResult> DrugController::ImportDrugCatalog() { return service_.ImportCatalog(); }

Envelope<std::vector<InteractionClass>> DrugController::ListInteractionClasses() {
  return service_.ListInteractionClasses();
}

CheckEnvelope<std::vector<AllergyConflict>> DrugController::CheckAllergyConflicts(
    const CheckAllergyConflictsRequest& request) {
  using Conflicts = std::vector<AllergyConflict>;
  if (auto st = helpers::ValidateUUID(request.patient_uuid); !st) {
    return helpers::Invalid<Conflicts>(st.error());
  }
  // Without this test the service would answer a request that names no drug with an empty list and
  // "Allergy conflicts checked", which reads as no conflict.
  if (!Given(request.drug_uuid) && !Given(request.dci)) {
    return helpers::Invalid<Conflicts>(MakeError("drugUuid or dci is required"));
  }
  // The service reads an empty string as "not given", so absent values are passed as "".
  return service_.CheckAllergyConflicts(request.patient_uuid, request.drug_uuid.value_or(""),
                                        request.dci.value_or(""));
}

CheckEnvelope<std::optional<std::vector<DrugInteractionWarning>>> DrugController::CheckDrugInteractions(
    const CheckDrugInteractionsRequest& request) {
  // Only the candidate must name a drug; the entries of other_drugs go to the service unchecked.
  const DrugRef& c = request.candidate;
  if (!Given(c.drug_uuid) && !Given(c.dci)) {
    return helpers::Invalid<std::optional<std::vector<DrugInteractionWarning>>>(
        MakeError("candidate drugUuid or dci is required"));
  }
  return service_.CheckDrugInteractions(c.key, c.drug_uuid.value_or(""), c.dci.value_or(""),
                                        request.other_drugs);
}

}  // namespace norvessa::routes::drugs
