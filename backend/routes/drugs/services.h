#pragma once

// DrugService: the drug catalogue (save, read, ranked search with the catalogue's counts,
// soft deletion), its import from the nomenclature, and the allergy and interaction
// checks. It holds the pool and the reference data and serves any number of requests at
// once; every operation answers with the envelope, never a separate error.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/database/pool.h"
#include "routes/drugs/reference_data.h"
#include "routes/drugs/types.h"

namespace norvessa::routes::drugs {

// The entity name of a drug in audit entries and data-change events.
inline constexpr const char* kEntity = "drug";

// The text the list searches in: the texts joined by spaces, folded (accents removed,
// upper case, single spaces). Absent texts leave no double space.
std::string SearchKey(const std::vector<std::optional<std::string>>& texts);

// A drug reference as keys: "class:<uuid>" and "substance:<normalised name>".
using KeySet = std::unordered_set<std::string>;

// The keys of one drug reference, whether the checks know the drug (a class, or a
// substance that some pair names), and the name it is reported by when they do not: its
// DCI, else its drug UUID.
struct DrugKeys {
  KeySet keys;
  bool recognised = false;
  std::string name;
};

class DrugService {
 public:
  explicit DrugService(database::Pool& pool,
                       std::shared_ptr<ReferenceData> reference = ReferenceData::Embedded())
      : db_(pool), reference_(std::move(reference)) {}

  Envelope<Drug> UpsertDrug(const UpsertDrugRequest& request, std::string_view actor_uuid);
  Envelope<Drug> GetDrugByUUID(std::string_view uuid);
  Envelope<DrugListResponse> ListDrugs(const ListDrugsRequest& request);
  Envelope<DrugStats> GetDrugStats();
  Envelope<Drug> DeleteDrug(std::string_view uuid);

  Envelope<ImportResult> ImportCatalog();

  // Both checks name beside their answer the drugs they do not know (`unrecognised`); a
  // stored DCI that cannot be read fails the check.
  CheckEnvelope<std::vector<AllergyConflict>> CheckAllergyConflicts(std::string_view patient_uuid,
                                                                    std::string_view drug_uuid,
                                                                    std::string_view dci);
  // `data` is absent (null) when nothing interacts.
  CheckEnvelope<std::optional<std::vector<DrugInteractionWarning>>> CheckDrugInteractions(
      std::string_view candidate_key, std::string_view drug_uuid, std::string_view dci,
      const std::vector<DrugRef>& other_drugs);
  Envelope<std::vector<InteractionClass>> ListInteractionClasses();

  // The keys of one drug reference: the classes of its memberships and of its DCI, and
  // the substances of its DCI. The DCI is the one given, else the drug's stored one.
  Result<DrugKeys> ProtagonistKeys(const ClassLookup& lookup, std::string_view drug_uuid,
                                   std::string_view dci);

 private:
  database::Pool& db_;
  std::shared_ptr<ReferenceData> reference_;
};

}  // namespace norvessa::routes::drugs
