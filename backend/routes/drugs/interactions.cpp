// The allergy and interaction checks of a drug about to join a prescription, and the class
// list of the allergy form. They only read, and warn; nothing here refuses a drug.

#include <algorithm>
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
// that does not exist, or has no DCI, gives none; a read that fails fails the check, which
// must never answer "no conflict" for a drug it could not read.
Result<std::optional<std::string>> EffectiveDCI(database::Dbtx& db, std::string_view drug_uuid,
                                                std::string_view dci) {
  if (!dci.empty()) return std::optional<std::string>(std::string(dci));
  if (drug_uuid.empty()) return std::optional<std::string>();
  auto drug = models::Queries(db).GetDrugByUuid(drug_uuid);
  if (!drug) {
    if (IsNoRows(drug.error())) return std::optional<std::string>();
    return Fail(Wrap("failed to read the drug's DCI", drug.error()));
  }
  if (!drug->Dci || drug->Dci->empty()) return std::optional<std::string>();
  return drug->Dci;
}

// What a drug reference stands for: its classes (memberships, then those of its DCI), its
// substance keys, whether the checks know it, and the name it is reported by when not.
struct Resolved {
  std::vector<std::string> class_uuids;
  std::vector<PartMatch> parts;
  bool recognised = false;
  std::string name;
};

Result<Resolved> Resolve(database::Dbtx& db, const ClassLookup& lookup,
                         std::string_view drug_uuid, std::string_view dci) {
  Resolved out;
  NV_ASSIGN_OR_RETURN(auto effective, EffectiveDCI(db, drug_uuid, dci));
  std::unordered_set<std::string> seen;
  if (!drug_uuid.empty()) {
    NV_ASSIGN_OR_RETURN(auto members,
                        models::Queries(db).ListInteractionClassUUIDsForDrug(drug_uuid));
    for (auto& uuid : members) {
      if (seen.insert(uuid).second) out.class_uuids.push_back(std::move(uuid));
    }
  }
  if (effective) {
    for (const auto& part : SplitDCI(*effective)) {
      out.parts.push_back(MatchDCIPart(part, *lookup.substances));
      for (const auto& name : out.parts.back().classes) {
        auto it = lookup.class_uuids.find(name);
        if (it != lookup.class_uuids.end() && seen.insert(it->second).second) {
          out.class_uuids.push_back(it->second);
        }
      }
    }
  }
  out.recognised = !out.class_uuids.empty() ||
                   std::any_of(out.parts.begin(), out.parts.end(),
                               [](const PartMatch& m) { return m.recognised; });
  out.name = effective ? *effective : std::string(drug_uuid);
  return out;
}

// The forms a name is compared in when an allergen is typed as text: folded whole, in its
// normal form, and as its words without salt words; each with plurals made singular.
void AddNameForms(std::unordered_set<std::string>& out, std::string_view text) {
  for (const std::string& form : {helpers::FoldName(text), NormalizeDCIPart(text)}) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < form.size();) {
      std::size_t end = std::min(form.find(' ', at), form.size());
      words.push_back(form.substr(at, end - at));
      at = end + 1;
    }
    out.insert(WordsKey(Singular(std::move(words))));
  }
  if (auto words = ReadPart(text, PartReading::kWithoutBrackets, /*joined=*/false)) {
    out.insert(WordsKey(Singular(words->core)));
  }
  out.erase("");
}

}  // namespace

CheckEnvelope<std::vector<AllergyConflict>> DrugService::CheckAllergyConflicts(
    std::string_view patient_uuid, std::string_view drug_uuid, std::string_view dci) {
  using Conflicts = std::vector<AllergyConflict>;
  constexpr const char* kFailed = "Failed to check for allergy conflicts";
  constexpr const char* kChecked = "Allergy conflicts checked";
  if (drug_uuid.empty() && dci.empty()) return helpers::Success(Conflicts{}, kChecked);

  auto lookup = LoadInteractionClassLookup(db_, *reference_);
  if (!lookup) return helpers::Fail<Conflicts>(kFailed, lookup.error());
  auto drug = Resolve(db_, *lookup, drug_uuid, dci);
  if (!drug) return helpers::Fail<Conflicts>(kFailed, drug.error());

  models::Queries q(db_);
  auto allergies = q.ListPatientAllergies(patient_uuid);
  if (!allergies) return helpers::Fail<Conflicts>(kFailed, allergies.error());
  CheckEnvelope<Conflicts> answer = helpers::Success(Conflicts{}, kChecked);
  if (!drug->recognised) answer.unrecognised.push_back(drug->name);
  if (allergies->empty()) return answer;

  // Class names of the drug's classes: the live ones from the lookup, any other read by
  // its UUID.
  std::unordered_map<std::string, std::string> names;
  for (const auto& [name, uuid] : lookup->class_uuids) names.emplace(uuid, name);
  std::vector<std::pair<std::string, std::string>> drug_classes;  // uuid, name
  for (const auto& uuid : drug->class_uuids) {
    auto it = names.find(uuid);
    std::string name;
    if (it != names.end()) {
      name = it->second;
    } else if (auto row = q.GetDrugInteractionClassByUuid(uuid)) {
      name = row->Name;
    }
    drug_classes.emplace_back(uuid, std::move(name));
  }
  // What a typed allergen may name of the drug: its DCI, each substance as written, its
  // normal forms and the thesaurus names its words matched.
  std::unordered_set<std::string> drug_names;
  if (drug->name != drug_uuid) AddNameForms(drug_names, drug->name);
  for (const auto& part : SplitDCI(drug->name != drug_uuid ? drug->name : "")) {
    AddNameForms(drug_names, part);
  }
  for (const auto& part : drug->parts) {
    for (const auto& key : part.keys) AddNameForms(drug_names, key);
  }

  for (const auto& a : *allergies) {
    auto conflict = [&](std::string class_name) {
      answer.data.push_back({a.Uuid, a.Allergen, a.Severity, std::move(class_name)});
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
    // An allergen typed as free text: one of the drug's classes, or its substance, by name.
    std::unordered_set<std::string> allergen;
    AddNameForms(allergen, a.Allergen);
    if (allergen.empty()) continue;
    auto named = [&](const std::unordered_set<std::string>& forms) {
      return std::any_of(forms.begin(), forms.end(),
                         [&](const std::string& f) { return allergen.contains(f); });
    };
    bool found = false;
    for (const auto& [uuid, name] : drug_classes) {
      std::unordered_set<std::string> forms;
      AddNameForms(forms, name);
      if (!name.empty() && named(forms)) {
        conflict(name);
        found = true;
        break;
      }
    }
    if (!found && named(drug_names)) conflict("");
  }
  return answer;
}

Result<DrugKeys> DrugService::ProtagonistKeys(const ClassLookup& lookup,
                                              std::string_view drug_uuid, std::string_view dci) {
  NV_ASSIGN_OR_RETURN(auto drug, Resolve(db_, lookup, drug_uuid, dci));
  DrugKeys out;
  for (const auto& uuid : drug.class_uuids) out.keys.insert(kClassKey + uuid);
  for (const auto& part : drug.parts) {
    for (const auto& key : part.keys) out.keys.insert(kSubstanceKey + key);
  }
  out.recognised = drug.recognised;
  out.name = std::move(drug.name);
  return out;
}

CheckEnvelope<std::optional<std::vector<DrugInteractionWarning>>> DrugService::CheckDrugInteractions(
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
  std::vector<std::pair<std::string, DrugKeys>> others;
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
  // The drugs no warning can be ruled out for: the checks know nothing of them.
  std::vector<std::string> unrecognised;
  auto note = [&](const DrugKeys& d) {
    if (!d.recognised &&
        std::find(unrecognised.begin(), unrecognised.end(), d.name) == unrecognised.end()) {
      unrecognised.push_back(d.name);
    }
  };
  note(*candidate);
  for (const auto& [key, keys] : others) note(keys);

  // Only pairs with a side the candidate holds can warn, so only those are read.
  Json class_uuids = Json::array();
  Json substances = Json::array();
  for (const auto& key : candidate->keys) {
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
    const bool cand_a = candidate->keys.contains(a);
    const bool cand_b = candidate->keys.contains(b);
    if (!cand_a && !cand_b) continue;
    for (const auto& [key, drug] : others) {
      if (!((cand_a && drug.keys.contains(b)) || (cand_b && drug.keys.contains(a)))) continue;
      if (!seen.insert(key + "|" + pair.Severity + "|" + pair.Description).second) continue;
      found.push_back({key, pair.Severity, pair.Description});
    }
  }
  Warnings data;
  if (!found.empty()) data = std::move(found);
  CheckEnvelope<Warnings> answer = helpers::Success(std::move(data), "Drug interactions checked");
  answer.unrecognised = std::move(unrecognised);
  return answer;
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
