// The allergy and interaction checks of a drug about to join a prescription, and the class
// list of the allergy form. They only read, and warn; nothing here refuses a drug.

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/helpers/names.h"
#include "core/helpers/response.h"
#include "routes/drugs/services.h"

namespace norvessa::routes::drugs {

namespace {

constexpr const char* kClassKey = "class:";
constexpr const char* kSubstanceKey = "substance:";

// The DCI a drug reference stands for: the one given, else the stored drug's own, deleted
// or not (a prescription line may name a drug taken out of the catalogue since). A drug
// that cannot be read, or has no DCI, gives none.
std::optional<std::string> EffectiveDCI(database::Dbtx& db, std::string_view drug_uuid,
                                        std::string_view dci) {
  if (!dci.empty()) return std::string(dci);
  if (drug_uuid.empty()) return std::nullopt;
  auto drug = models::Queries(db).GetDrugByUuid(drug_uuid);
  if (!drug || !drug->Dci || drug->Dci->empty()) return std::nullopt;
  return drug->Dci;
}

// The classes of a drug reference: its memberships, then those its DCI resolves to.
Result<std::vector<std::string>> DrugClasses(database::Dbtx& db, const ClassLookup& lookup,
                                             std::string_view drug_uuid,
                                             const std::optional<std::string>& dci) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  if (!drug_uuid.empty()) {
    NV_ASSIGN_OR_RETURN(auto members, models::Queries(db).ListInteractionClassUUIDsForDrug(drug_uuid));
    for (auto& uuid : members) {
      if (seen.insert(uuid).second) out.push_back(std::move(uuid));
    }
  }
  if (dci) {
    for (auto& uuid : ResolveClassUUIDs(*dci, lookup)) {
      if (seen.insert(uuid).second) out.push_back(std::move(uuid));
    }
  }
  return out;
}

// The folded texts a free-text allergen is compared with: the whole DCI and each of its
// substances, as written and in their normal forms.
std::unordered_set<std::string> DCITexts(const std::optional<std::string>& dci) {
  std::unordered_set<std::string> out;
  if (!dci) return out;
  out.insert(helpers::FoldName(*dci));
  for (const auto& part : SplitDCI(*dci)) {
    out.insert(helpers::FoldName(part));
    for (auto& key : DCIPartKeys(part)) out.insert(std::move(key));
  }
  out.erase("");
  return out;
}

}  // namespace

Envelope<std::vector<AllergyConflict>> DrugService::CheckAllergyConflicts(
    std::string_view patient_uuid, std::string_view drug_uuid, std::string_view dci) {
  using Conflicts = std::vector<AllergyConflict>;
  constexpr const char* kFailed = "Failed to check for allergy conflicts";
  if (drug_uuid.empty() && dci.empty()) return helpers::Success(Conflicts{}, "Allergy conflicts checked");

  auto lookup = LoadInteractionClassLookup(db_, *reference_);
  if (!lookup) return helpers::Fail<Conflicts>(kFailed, lookup.error());
  const std::optional<std::string> effective_dci = EffectiveDCI(db_, drug_uuid, dci);
  auto classes = DrugClasses(db_, *lookup, drug_uuid, effective_dci);
  if (!classes) return helpers::Fail<Conflicts>(kFailed, classes.error());

  models::Queries q(db_);
  auto allergies = q.ListPatientAllergies(patient_uuid);
  if (!allergies) return helpers::Fail<Conflicts>(kFailed, allergies.error());
  if (allergies->empty()) return helpers::Success(Conflicts{}, "Allergy conflicts checked");

  // Class names of the drug's classes: the live ones from the lookup, any other read by
  // its UUID.
  std::unordered_map<std::string, std::string> names;
  for (const auto& [name, uuid] : lookup->class_uuids) names.emplace(uuid, name);
  std::vector<std::pair<std::string, std::string>> drug_classes;  // uuid, name
  for (const auto& uuid : *classes) {
    auto it = names.find(uuid);
    std::string name;
    if (it != names.end()) {
      name = it->second;
    } else if (auto row = q.GetDrugInteractionClassByUuid(uuid)) {
      name = row->Name;
    }
    drug_classes.emplace_back(uuid, std::move(name));
  }
  const auto dci_texts = DCITexts(effective_dci);

  Conflicts out;
  for (const auto& a : *allergies) {
    auto conflict = [&](std::string class_name) {
      out.push_back({a.Uuid, a.Allergen, a.Severity, std::move(class_name)});
    };
    if (a.InteractionClassUuid && !a.InteractionClassUuid->empty()) {
      for (const auto& [uuid, name] : drug_classes) {
        if (uuid == *a.InteractionClassUuid) {
          conflict(name);
          break;
        }
      }
      continue;
    }
    // An allergen typed as free text: the drug's substance or one of its classes by name.
    const std::string allergen = helpers::FoldName(a.Allergen);
    if (allergen.empty()) continue;
    bool found = false;
    for (const auto& [uuid, name] : drug_classes) {
      if (!name.empty() && helpers::FoldName(name) == allergen) {
        conflict(name);
        found = true;
        break;
      }
    }
    if (!found && dci_texts.contains(allergen)) conflict("");
  }
  return helpers::Success(std::move(out), "Allergy conflicts checked");
}

Result<KeySet> DrugService::ProtagonistKeys(const ClassLookup& lookup, std::string_view drug_uuid,
                                            std::string_view dci) {
  KeySet keys;
  const std::optional<std::string> effective_dci = EffectiveDCI(db_, drug_uuid, dci);
  NV_ASSIGN_OR_RETURN(auto classes, DrugClasses(db_, lookup, drug_uuid, effective_dci));
  for (const auto& uuid : classes) keys.insert(kClassKey + uuid);
  if (effective_dci) {
    for (const auto& part : SplitDCI(*effective_dci)) {
      for (const auto& key : DCIPartKeys(part)) keys.insert(kSubstanceKey + key);
    }
  }
  return keys;
}

Envelope<std::optional<std::vector<DrugInteractionWarning>>> DrugService::CheckDrugInteractions(
    std::string_view /*candidate_key*/, std::string_view drug_uuid, std::string_view dci,
    const std::vector<DrugRef>& other_drugs) {
  using Warnings = std::optional<std::vector<DrugInteractionWarning>>;
  constexpr const char* kFailed = "Failed to check for drug interactions";
  auto lookup = LoadInteractionClassLookup(db_, *reference_);
  if (!lookup) return helpers::Fail<Warnings>(kFailed, lookup.error());
  auto candidate = ProtagonistKeys(*lookup, drug_uuid, dci);
  if (!candidate) return helpers::Fail<Warnings>(kFailed, candidate.error());

  // A later drug with the same key replaces an earlier one; the candidate itself is not
  // compared with itself.
  std::vector<std::pair<std::string, KeySet>> others;
  std::unordered_map<std::string, std::size_t> slot;
  for (const auto& other : other_drugs) {
    const std::string other_uuid = other.drug_uuid.value_or("");
    if (!other_uuid.empty() && other_uuid == drug_uuid) continue;
    auto keys = ProtagonistKeys(*lookup, other_uuid, other.dci.value_or(""));
    if (!keys) return helpers::Fail<Warnings>(kFailed, keys.error());
    auto [it, added] = slot.emplace(other.key, others.size());
    if (added) {
      others.emplace_back(other.key, std::move(*keys));
    } else {
      others[it->second].second = std::move(*keys);
    }
  }

  // Only pairs with a side the candidate holds can warn, so only those are read.
  Json class_uuids = Json::array();
  Json substances = Json::array();
  for (const auto& key : *candidate) {
    if (key.starts_with(kClassKey)) {
      class_uuids.push_back(key.substr(std::string_view(kClassKey).size()));
    } else if (key.starts_with(kSubstanceKey)) {
      substances.push_back(key.substr(std::string_view(kSubstanceKey).size()));
    }
  }
  // A typed DCI may hold bytes that are not UTF-8; they match no stored side either way.
  auto text = [](const Json& list) {
    return list.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  auto pairs = models::Queries(db_).ListDrugInteractionPairsTouching(
      {text(class_uuids), text(substances)});
  if (!pairs) return helpers::Fail<Warnings>("Failed to load interaction data", pairs.error());

  auto side_key = [](const std::string& kind, const std::optional<std::string>& class_uuid,
                     const std::optional<std::string>& substance) {
    return kind == "class" ? kClassKey + class_uuid.value_or("")
                           : kSubstanceKey + substance.value_or("");
  };
  std::vector<DrugInteractionWarning> found;
  std::unordered_set<std::string> seen;
  for (const auto& pair : *pairs) {
    const std::string a = side_key(pair.AKind, pair.AClassUuid, pair.ASubstance);
    const std::string b = side_key(pair.BKind, pair.BClassUuid, pair.BSubstance);
    const bool cand_a = candidate->contains(a);
    const bool cand_b = candidate->contains(b);
    if (!cand_a && !cand_b) continue;
    for (const auto& [key, keys] : others) {
      if (!((cand_a && keys.contains(b)) || (cand_b && keys.contains(a)))) continue;
      if (!seen.insert(key + "|" + pair.Severity + "|" + pair.Description).second) continue;
      found.push_back({key, pair.Severity, pair.Description});
    }
  }
  Warnings data;
  if (!found.empty()) data = std::move(found);
  return helpers::Success(std::move(data), "Drug interactions checked");
}

Envelope<std::vector<InteractionClass>> DrugService::ListInteractionClasses() {
  auto rows = models::Queries(db_).ListDrugInteractionClasses();
  if (!rows) {
    return helpers::Fail<std::vector<InteractionClass>>("Failed to list interaction classes",
                                                        rows.error());
  }
  std::vector<InteractionClass> out;
  out.reserve(rows->size());
  for (auto& row : *rows) out.push_back({std::move(row.Uuid), std::move(row.Name)});
  return helpers::Success(std::move(out), "Interaction classes retrieved successfully");
}

}  // namespace norvessa::routes::drugs
