#pragma once

// The interaction reference data: where the four reference files come from, the matching
// of a DCI text to substances and classes, and the three seeding steps that fill the
// interaction tables.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "core/database/seed/seed.h"
#include "routes/drugs/substance_words.h"

namespace norvessa::routes::drugs {

// Normalised substance name -> its class names, in first-seen order.
using SubstanceMap = std::unordered_map<std::string, std::vector<std::string>>;

// What the checks know of the thesaurus's names: the exact look-up by normalised name, the
// substances that some pair names, and every name by its words.
struct SubstanceReference {
  SubstanceMap by_name;
  std::unordered_set<std::string> pair_substances;
  SubstanceIndex by_words;
};

// The substance list, the pairs' substance sides and the class names (a class named like
// one substance, such as "insuline", answers for that substance).
SubstanceReference BuildSubstanceReference(
    const std::vector<seed::DrugInteractionSubstanceClass>& substances,
    const std::vector<seed::DrugInteractionPair>& pairs, const std::vector<std::string>& classes);

// What one DCI part stands for: its substance keys (the normalised forms, and those of the
// thesaurus name its words match when no normalised form is known), its class names, and
// whether the checks know it at all (a class, or a substance that some pair names).
struct PartMatch {
  std::vector<std::string> keys;
  std::vector<std::string> classes;
  bool recognised = false;
};
PartMatch MatchDCIPart(std::string_view part, const SubstanceReference& reference);

// The four reference files. The program reads the embedded ones; tests hand in others of
// the same form.
struct ReferenceSource {
  std::function<Result<seed::DrugCatalog>()> catalog;
  std::function<Result<std::vector<std::string>>()> classes;
  std::function<Result<std::vector<seed::DrugInteractionSubstanceClass>>()> substances;
  std::function<Result<std::vector<seed::DrugInteractionPair>>()> pairs;
};

class ReferenceData {
 public:
  explicit ReferenceData(ReferenceSource source) : source_(std::move(source)) {}

  // The embedded files, shared by the whole process.
  static std::shared_ptr<ReferenceData> Embedded();

  Result<seed::DrugCatalog> LoadCatalog() const { return source_.catalog(); }
  Result<std::vector<std::string>> LoadClasses() const { return source_.classes(); }
  Result<std::vector<seed::DrugInteractionPair>> LoadPairs() const { return source_.pairs(); }

  // The substance reference, decoded on first use and kept; a failed decode is not kept,
  // so a later call tries again.
  Result<std::shared_ptr<const SubstanceReference>> Substances();

 private:
  ReferenceSource source_;
  std::mutex mu_;
  std::shared_ptr<const SubstanceReference> substances_;
};

// The substances of a DCI: split on "+" or "/" with any white space around them, or on ","
// with any white space after it. A text without a separator is its own one part.
std::vector<std::string> SplitDCI(std::string_view dci);

// One part of a DCI in the form the substance map and the stored pairs are keyed by:
// folded, reduced to the substance it is expressed as, and without salt words.
std::string NormalizeDCIPart(std::string_view part);

// The forms under which one part is looked up: its normal form, then, when it holds
// parenthesised text, the normal form of the part without it ("ENOXAPARINE SODIQUE (HBPM)"
// is also ENOXAPARINE). Empty forms are left out; no form repeats.
std::vector<std::string> DCIPartKeys(std::string_view part);

// Each entry with at least one class, under NormalizeDCIPart of its name. Entries that
// meet under one key (a name with and without its accents, two salts of one base) pool
// their classes, so neither loses the classes of the other.
SubstanceMap BuildSubstanceMap(const std::vector<seed::DrugInteractionSubstanceClass>& entries);

// The class names a DCI matches, in first-seen order without repeats.
std::vector<std::string> MatchInteractionClasses(std::string_view dci,
                                                 const SubstanceReference& reference);

// What one check or one seeding step needs to turn a DCI into class UUIDs.
struct ClassLookup {
  std::shared_ptr<const SubstanceReference> substances;
  std::unordered_map<std::string, std::string> class_uuids;  // live class name -> uuid
};
Result<ClassLookup> LoadInteractionClassLookup(database::Dbtx& db, ReferenceData& reference);

// The UUIDs of the live classes a DCI matches, in the order the names matched.
std::vector<std::string> ResolveClassUUIDs(std::string_view dci, const ClassLookup& lookup);
Result<std::vector<std::string>> ResolveInteractionClassUUIDsForDCI(database::Dbtx& db,
                                                                   std::string_view dci,
                                                                   ReferenceData& reference);

// Unicode upper-casing; accents stay.
std::string UpperCase(std::string_view text);

// The seeding steps, run at every start of the program in this order. Each one writes in
// one transaction, so a failure leaves its table as it was, and returns the first error.
Status EnsureInteractionClasses(database::Pool& pool, ReferenceData& reference);
Status EnsureInteractionClassMembers(database::Pool& pool, ReferenceData& reference);
Status EnsureInteractionPairs(database::Pool& pool, ReferenceData& reference);
Status EnsureInteractionClasses(database::Pool& pool);
Status EnsureInteractionClassMembers(database::Pool& pool);
Status EnsureInteractionPairs(database::Pool& pool);

// Replaces the memberships of one drug by those its DCI matches now (none without a DCI).
Status RetagDrug(models::Queries& queries, std::string_view drug_uuid,
                 const std::optional<std::string>& dci, const ClassLookup& lookup);

}  // namespace norvessa::routes::drugs
