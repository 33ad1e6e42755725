/*
 * Turns the reference lists of interaction classes, substances and pairs into lookups, and writes
 * them to the database. A DCI is split into parts, each part is normalised into keys, and the keys
 * are matched first exactly and then by words, giving class names that a ClassLookup maps to the
 * UUIDs of stored rows. The same normal form is used to build the lookups, to store the pairs and
 * to query them, so a change to it must reach all three. Classes have to be stored before members
 * and pairs, since a class name without a row is skipped. The built substance reference is cached
 * behind a mutex and shared by its callers.
 */
#include "routes/drugs/reference_data.h"

#include <utf8proc.h>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/helpers/ids.h"
#include "core/helpers/names.h"
#include "core/text/utf8.h"

namespace norvessa::routes::drugs {

namespace {

// Compares against fixed ASCII characters, so no locale is involved and no byte of a multi-byte
// UTF-8 character can match.
bool IsSeparatorSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Works left to right and resumes after each match, so matches never overlap and inserted text is
// not searched again. The from argument must not be empty: it would be found at the same position
// forever.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  // With a non-empty from, pos is still 0 only when nothing matched, and the text is left as it
  // was.
  if (pos == 0) return;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// Trims both ends and reduces each run of blanks to one space, so text made of blanks gives an
// empty string.
std::string JoinWords(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparatorSpace(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsSeparatorSpace(text[i])) ++i;
    if (i > start) {
      if (!out.empty()) out.push_back(' ');
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// Keeps the order of first appearance. The seen set must belong to the same out list from the
// start, or duplicates slip in.
template <class T>
void AppendUnique(std::vector<T>& out, std::unordered_set<T>& seen, const T& value) {
  if (seen.insert(value).second) out.push_back(value);
}

}  // namespace

// Every caller gets the same instance, so the reference cached by Substances is built once for all
// of them. The loaders run when they are called, not here.
std::shared_ptr<ReferenceData> ReferenceData::Embedded() {
  static const std::shared_ptr<ReferenceData> kEmbedded =
      std::make_shared<ReferenceData>(ReferenceSource{
          .catalog = [] { return seed::LoadDrugCatalog(); },
          .classes = [] { return seed::LoadDrugInteractionClasses(); },
          .substances = [] { return seed::LoadDrugInteractionSubstanceClasses(); },
          .pairs = [] { return seed::LoadDrugInteractionPairs(); },
      });
  return kEmbedded;
}

// The lock is held while loading, so simultaneous first calls build the reference once. A load
// that fails returns before the cache is set, and the next call tries again.
Result<std::shared_ptr<const SubstanceReference>> ReferenceData::Substances() {
  std::lock_guard lock(mu_);
  if (substances_) return substances_;
  NV_ASSIGN_OR_RETURN(auto entries, source_.substances());
  NV_ASSIGN_OR_RETURN(auto pairs, source_.pairs());
  NV_ASSIGN_OR_RETURN(auto classes, source_.classes());
  substances_ = std::make_shared<const SubstanceReference>(
      BuildSubstanceReference(entries, pairs, classes));
  return substances_;
}

// A "+" or "/" drops the blanks on both sides, a comma only those after it: "a + b" gives "a" and
// "b", but "a , b" gives "a " and "b". Empty parts are kept, so "a+" gives "a" and "". The result
// has at least one element, even for empty input.
std::vector<std::string> SplitDCI(std::string_view dci) {
  std::vector<std::string> parts;
  std::string current;
  std::size_t i = 0;
  while (i < dci.size()) {
    const char c = dci[i];
    if (c == '+' || c == '/') {
      while (!current.empty() && IsSeparatorSpace(current.back())) current.pop_back();
      parts.push_back(std::move(current));
      current.clear();
      ++i;
      while (i < dci.size() && IsSeparatorSpace(dci[i])) ++i;
    } else if (c == ',') {
      parts.push_back(std::move(current));
      current.clear();
      ++i;
      while (i < dci.size() && IsSeparatorSpace(dci[i])) ++i;
    } else {
      current.push_back(c);
      ++i;
    }
  }
  if (parts.empty()) return {std::string(dci)};
  parts.push_back(std::move(current));
  return parts;
}

// The listed words are removed only next to a space, so they match as whole words, and a name made
// of a single such word survives instead of becoming empty.
std::string NormalizeDCIPart(std::string_view part) {
  std::string text = helpers::FoldName(part);
  if (auto expressed = ExpressedAs(text)) text = std::move(*expressed);
  // One pass can miss a repeated word, because neighbouring matches share a space. With "x" as the
  // word, "a x x b" becomes "a x b" in the first pass and "a b" in the second.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::string_view word : NormalFormSaltWords()) {
      const std::string inner = fmt::format(" {} ", word);
      ReplaceAll(text, inner, " ");
      const std::string tail = fmt::format(" {}", word);
      if (text.size() >= tail.size() && text.ends_with(tail)) {
        text.resize(text.size() - tail.size());
      }
      const std::string head = fmt::format("{} ", word);
      if (text.starts_with(head)) text.erase(0, head.size());
    }
  }
  return JoinWords(text);
}

// Gives at most two keys, the part as a whole before the part without its parentheses. Empty keys
// and a second key equal to the first are left out, so the list may be empty.
std::vector<std::string> DCIPartKeys(std::string_view part) {
  std::vector<std::string> keys;
  std::string whole = NormalizeDCIPart(part);
  if (!whole.empty()) keys.push_back(whole);
  if (part.find('(') != std::string_view::npos) {
    std::string bare = NormalizeDCIPart(WithoutParentheses(part));
    if (!bare.empty() && bare != whole) keys.push_back(std::move(bare));
  }
  return keys;
}

SubstanceMap BuildSubstanceMap(const std::vector<seed::DrugInteractionSubstanceClass>& entries) {
  SubstanceMap map;
  for (const auto& entry : entries) {
    // Skipped before map[] is used, since that would create an entry with no classes, which
    // MatchDCIPart would take for a known substance.
    if (entry.classes.empty()) continue;
    // Entries whose substances share a normal form are merged, with each class listed once.
    auto& classes = map[NormalizeDCIPart(entry.substance)];
    for (const auto& name : entry.classes) {
      if (std::find(classes.begin(), classes.end(), name) == classes.end()) {
        classes.push_back(name);
      }
    }
  }
  return map;
}

SubstanceReference BuildSubstanceReference(
    const std::vector<seed::DrugInteractionSubstanceClass>& substances,
    const std::vector<seed::DrugInteractionPair>& pairs, const std::vector<std::string>& classes) {
  SubstanceReference out;
  out.by_name = BuildSubstanceMap(substances);
  for (const auto& entry : substances) {
    out.by_words.Add(entry.substance, NormalizeDCIPart(entry.substance), entry.classes);
  }
  for (const auto& pair : pairs) {
    // Both sides of the pair go through the same steps; the pointers avoid copying the strings.
    for (const auto& [kind, name] : {std::pair{&pair.a_kind, &pair.a},
                                     std::pair{&pair.b_kind, &pair.b}}) {
      if (*kind == "class") continue;
      std::string key = NormalizeDCIPart(*name);
      out.by_words.Add(*name, key, {});
      out.pair_substances.insert(std::move(key));
    }
  }
  // A class name is added with itself as its class, so a part that names a class by its words can
  // yield that class.
  for (const auto& name : classes) out.by_words.Add(name, "", {name});
  // Settle comes last because its predicate reads pair_substances, which is complete only after
  // the loop over the pairs.
  out.by_words.Settle([&](const std::string& key) { return out.pair_substances.contains(key); });
  return out;
}

// Keys are returned even for a part nothing is known about; recognised tells the difference. It
// needs a class, or a key that appears as a substance in some pair.
PartMatch MatchDCIPart(std::string_view part, const SubstanceReference& reference) {
  PartMatch m;
  std::unordered_set<std::string> seen_classes;
  bool known = false;
  for (auto& key : DCIPartKeys(part)) {
    if (auto it = reference.by_name.find(key); it != reference.by_name.end()) {
      known = true;
      for (const auto& name : it->second) AppendUnique(m.classes, seen_classes, name);
    }
    known = known || reference.pair_substances.contains(key);
    // The key is moved only after both lookups have read it.
    m.keys.push_back(std::move(key));
  }
  // The exact look-up keeps its answer; the words answer only where it knows nothing.
  if (!known) {
    if (const auto* entry = reference.by_words.Match(part)) {
      for (const auto& key : entry->keys) {
        if (std::find(m.keys.begin(), m.keys.end(), key) == m.keys.end()) m.keys.push_back(key);
      }
      for (const auto& name : entry->classes) AppendUnique(m.classes, seen_classes, name);
    }
  }
  m.recognised = !m.classes.empty() ||
                 std::any_of(m.keys.begin(), m.keys.end(), [&](const std::string& k) {
                   return reference.pair_substances.contains(k);
                 });
  return m;
}

// A class reached through several parts of the DCI is listed once, where it first appeared.
std::vector<std::string> MatchInteractionClasses(std::string_view dci,
                                                 const SubstanceReference& reference) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& part : SplitDCI(dci)) {
    for (const auto& name : MatchDCIPart(part, reference).classes) AppendUnique(out, seen, name);
  }
  return out;
}

// The class UUIDs are read from the database on each call, while the substances come from the
// cache. Names are keyed exactly as stored, so this lookup is case-sensitive.
Result<ClassLookup> LoadInteractionClassLookup(database::Dbtx& db, ReferenceData& reference) {
  ClassLookup lookup;
  NV_ASSIGN_OR_RETURN(lookup.substances, reference.Substances());
  NV_ASSIGN_OR_RETURN(auto classes, models::Queries(db).ListDrugInteractionClasses());
  for (auto& c : classes) lookup.class_uuids.emplace(std::move(c.Name), std::move(c.Uuid));
  return lookup;
}

std::vector<std::string> ResolveClassUUIDs(std::string_view dci, const ClassLookup& lookup) {
  std::vector<std::string> out;
  for (const auto& name : MatchInteractionClasses(dci, *lookup.substances)) {
    auto it = lookup.class_uuids.find(name);
    // A class known to the reference but without a row is passed over silently.
    if (it != lookup.class_uuids.end()) out.push_back(it->second);
  }
  return out;
}

Result<std::vector<std::string>> ResolveInteractionClassUUIDsForDCI(database::Dbtx& db,
                                                                   std::string_view dci,
                                                                   ReferenceData& reference) {
  NV_ASSIGN_OR_RETURN(auto lookup, LoadInteractionClassLookup(db, reference));
  return ResolveClassUUIDs(dci, lookup);
}

// Maps code point by code point, so accented letters are also compared without regard to case.
std::string UpperCase(std::string_view text) {
  text::CodePoints cps = text::DecodeUtf8(text);
  for (auto& cp : cps) cp = utf8proc_toupper(cp);
  return text::EncodeUtf8(cps);
}

// The names are loaded before the write transaction opens, which keeps the lock short. Commit
// comes last, so an error on one name returns before any of them is committed.
Status EnsureInteractionClasses(database::Pool& pool, ReferenceData& reference) {
  NV_ASSIGN_OR_RETURN(auto names, reference.LoadClasses());
  NV_ASSIGN_OR_RETURN(auto tx, pool.BeginImmediate());
  models::Queries q(tx);
  for (const auto& name : names) {
    NV_RETURN_IF_ERROR(q.UpsertDrugInteractionClassByName({helpers::GenerateUUID(), name}));
  }
  return tx.Commit();
}

// Classes and drugs are read through the transaction that writes the memberships, so both come
// from the same state of the database. The class rows must exist by now, or their names resolve to
// nothing.
Status EnsureInteractionClassMembers(database::Pool& pool, ReferenceData& reference) {
  NV_ASSIGN_OR_RETURN(auto tx, pool.BeginImmediate());
  models::Queries q(tx);
  NV_ASSIGN_OR_RETURN(auto lookup, LoadInteractionClassLookup(tx, reference));
  NV_ASSIGN_OR_RETURN(auto drugs, q.ListDrugsForInteractionTagging());
  if (drugs.empty()) return Ok();
  for (const auto& drug : drugs) {
    for (const auto& class_uuid : ResolveClassUUIDs(drug.Dci.value_or(""), lookup)) {
      NV_RETURN_IF_ERROR(q.CreateDrugInteractionClassMember({drug.Uuid, class_uuid}));
    }
  }
  return tx.Commit();
}

// Fills the table only when it is empty; a changed source list does not reach a table that already
// has rows. The first count avoids taking the write lock in that usual case.
Status EnsureInteractionPairs(database::Pool& pool, ReferenceData& reference) {
  NV_ASSIGN_OR_RETURN(auto count, models::Queries(pool).CountDrugInteractionPairs());
  if (count > 0) return Ok();
  NV_ASSIGN_OR_RETURN(auto pairs, reference.LoadPairs());
  NV_ASSIGN_OR_RETURN(auto tx, pool.BeginImmediate());
  models::Queries q(tx);
  // Counted again under the write lock: two seedings at once write the table once.
  NV_ASSIGN_OR_RETURN(count, q.CountDrugInteractionPairs());
  if (count > 0) return Ok();
  NV_ASSIGN_OR_RETURN(auto classes, q.ListDrugInteractionClasses());
  std::unordered_map<std::string, std::string> by_upper_name;
  for (const auto& c : classes) by_upper_name.emplace(UpperCase(c.Name), c.Uuid);

  // A class side names its class; any other side holds the substance in the form the
  // checks look substances up with.
  auto side = [&](const std::string& kind, const std::string& name,
                  std::optional<std::string>& class_uuid,
                  std::optional<std::string>& substance) {
    // Returns false for a class without a row, and the caller then drops the whole pair. Names are
    // compared in upper case, so the pair list and the class table may differ in case.
    if (kind == "class") {
      auto it = by_upper_name.find(UpperCase(name));
      if (it == by_upper_name.end()) return false;
      class_uuid = it->second;
    } else {
      substance = NormalizeDCIPart(name);
    }
    return true;
  };
  for (const auto& pair : pairs) {
    models::CreateDrugInteractionPairParams p;
    p.Uuid = helpers::GenerateUUID();
    p.AKind = pair.a_kind;
    p.BKind = pair.b_kind;
    p.Severity = pair.severity;
    p.Description = pair.description;
    if (!side(pair.a_kind, pair.a, p.AClassUuid, p.ASubstance)) continue;
    if (!side(pair.b_kind, pair.b, p.BClassUuid, p.BSubstance)) continue;
    NV_RETURN_IF_ERROR(q.CreateDrugInteractionPair(p));
  }
  return tx.Commit();
}

Status EnsureInteractionClasses(database::Pool& pool) {
  return EnsureInteractionClasses(pool, *ReferenceData::Embedded());
}
Status EnsureInteractionClassMembers(database::Pool& pool) {
  return EnsureInteractionClassMembers(pool, *ReferenceData::Embedded());
}
Status EnsureInteractionPairs(database::Pool& pool) {
  return EnsureInteractionPairs(pool, *ReferenceData::Embedded());
}

// Replaces the drug's memberships: the old ones go first, so a null or empty DCI leaves none. No
// transaction is opened here; the caller's queries must run in one if the delete and the inserts
// are to succeed or fail together.
Status RetagDrug(models::Queries& queries, std::string_view drug_uuid,
                 const std::optional<std::string>& dci, const ClassLookup& lookup) {
  NV_RETURN_IF_ERROR(queries.DeleteDrugInteractionClassMembersForDrug(drug_uuid));
  if (!dci || dci->empty()) return Ok();
  for (const auto& class_uuid : ResolveClassUUIDs(*dci, lookup)) {
    NV_RETURN_IF_ERROR(
        queries.CreateDrugInteractionClassMember({std::string(drug_uuid), class_uuid}));
  }
  return Ok();
}

}  // namespace norvessa::routes::drugs
