/*
 * Turns the two copies of one sync conflict into the list of fields on which they differ. The
 * entity type selects a record kind, both copies are decoded to that kind's wire record, and they
 * are put in station-then-cloud order whichever one was kept. The kind's field table then drives a
 * comparison that renders each value as text, and entries with equal texts are dropped. Absence,
 * an empty list and an error are three separate outcomes.
 */
#include "modules/sync/conflict_diff.h"

#include "modules/sync/review_kinds.h"

namespace norvessa::sync {
namespace {

// A member as text: absent for a missing or null member; a value of another type (a
// number where text belongs) in its JSON form, so that it still shows.
std::optional<std::string> TextOf(const Json& record, std::string_view key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// A missing, null or non-boolean member counts as false, so a copy lacking the flag agrees with
// one that says false.
bool FlagOf(const Json& record, std::string_view key) {
  auto it = record.find(key);
  return it != record.end() && it->is_boolean() && it->get<bool>();
}

// A missing member or one that is not a number counts as zero, even a text such as "12".
double AmountOf(const Json& record, std::string_view key) {
  auto it = record.find(key);
  return it != record.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

std::vector<FieldChange> CompareFields(std::span<const ComparedField> fields, const Json& local,
                                       const Json& cloud) {
  std::vector<FieldChange> out;
  out.reserve(fields.size());
  for (const ComparedField& f : fields) {
    std::string key(f.key);
    switch (f.shown) {
      case Shown::kPlain:
        // Values are looked up by `f.key`, since `key` may already be moved from when they are
        // evaluated. A missing text becomes empty, so the two compare equal.
        out.push_back(helpers::Changed(std::move(key), TextOf(local, f.key).value_or(""),
                                       TextOf(cloud, f.key).value_or("")));
        break;
      case Shown::kOptional:
        out.push_back(helpers::ChangedPtr(std::move(key), TextOf(local, f.key),
                                          TextOf(cloud, f.key)));
        break;
      case Shown::kFlag:
        out.push_back(
            helpers::ChangedBool(std::move(key), FlagOf(local, f.key), FlagOf(cloud, f.key)));
        break;
      case Shown::kAmount:
        out.push_back(helpers::ChangedFloat(std::move(key), AmountOf(local, f.key),
                                            AmountOf(cloud, f.key)));
        break;
    }
  }
  return out;
}

std::vector<FieldChange> actuallyChanged(const std::vector<FieldChange>& changes) {
  std::vector<FieldChange> out;
  for (const auto& c : changes) {
    // The shown texts are compared, not the values: amounts of 10.001 and 10.004 both read "10.00"
    // and are dropped.
    if (c.Old != c.New) out.push_back(c);
  }
  return out;
}

Result<std::optional<std::vector<FieldChange>>> ComputeConflictDiff(
    models::Queries& q, std::string_view entity_type, std::string_view entity_uuid,
    std::string_view kept_source, const std::optional<std::string>& kept_data,
    std::string_view discarded_data) {
  // Stays absent when the type is not a reviewable kind, because the visitor then never runs the
  // lambda.
  Result<std::optional<std::vector<FieldChange>>> out = std::optional<std::vector<FieldChange>>();
  VisitReviewableKind(entity_type, [&]<class Kind>() {
    // The inner lambda gives the macros a function to return from, so a decoding error lands in
    // `out`.
    out = [&]() -> Result<std::optional<std::vector<FieldChange>>> {
      NV_ASSIGN_OR_RETURN(auto kept, KeptOrLiveRow<Kind>(q, entity_uuid, kept_source, kept_data));
      if (!kept) return std::optional<std::vector<FieldChange>>();
      NV_ASSIGN_OR_RETURN(auto discarded, DiscardedRow<Kind>(kept_source, discarded_data));
      // Kept "cloud" makes the discarded copy the station's, shown as `Old`; any other source
      // makes the kept copy the station's.
      const bool local_kept = kept_source != kKeptCloud;
      const auto& local = local_kept ? *kept : discarded;
      const auto& cloud = local_kept ? discarded : *kept;
      return std::optional<std::vector<FieldChange>>(actuallyChanged(DiffRows<Kind>(local, cloud)));
    }();
  });
  return out;
}

}  // namespace norvessa::sync
