#pragma once

// The patient allergies kind: newer wins, conflicts logged with the losing copy alone and
// no flag. An allergy may name a drug interaction class, which travels by its name: the
// classes are a catalogue seeded on every station, each under uuids of its own.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/patient_allergies.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/patient_allergies.h"

namespace norvessa::sync {

// The interaction classes one page's conversions have read, each read once: a page of 200
// allergies names a handful of classes.
class InteractionClassLookups {
 public:
  // The class's name by its uuid, a soft-deleted class included.
  // Error: "resolving interaction class for allergy %s: %w".
  Result<std::string> NameOf(models::Queries& q, std::string_view allergy_uuid,
                             const std::string& class_uuid);
  // The uuid of the live class of that name.
  // Error: "resolving interaction class %q: %w".
  Result<std::string> UuidOf(models::Queries& q, const std::string& name);

 private:
  std::map<std::string, Result<std::string>, std::less<>> names_, uuids_;
};

// `class_name` is the name of the allergy's class, absent when it names none.
wire::PatientAllergyRow patientAllergyToRow(const models::PatientAllergy& row,
                                            std::optional<std::string> class_name);
// The class looked up by name first (only when the record names one), then the
// bookkeeping times brought to the stored form.
Result<models::ApplySyncedPatientAllergyParams> rowToApplySyncedPatientAllergyParams(
    models::Queries& q, const wire::PatientAllergyRow& r, InteractionClassLookups& lookups);

namespace kinds {
struct PatientAllergies;
}

template <>
struct KindTraits<kinds::PatientAllergies> {
  using Row = models::PatientAllergy;
  using Wire = wire::PatientAllergyRow;
  using Params = models::ApplySyncedPatientAllergyParams;
  using Lookups = InteractionClassLookups;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("patientAllergies");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log patient allergy conflict {}: {}",
      "",
      "sync: failed to adopt server patient allergy {} after rejection: {}",
      "sync: failed to apply pulled patient allergy {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row, Lookups& lookups);
  static Result<Params> FromWire(models::Queries& q, const Wire& record, Lookups& lookups);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The patient allergy member's row application.
Result<Applied> applySyncedPatientAllergyRow(models::Queries& q, const wire::PatientAllergyRow& row,
                                             bool adopt);

}  // namespace norvessa::sync
