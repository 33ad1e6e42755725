/*
 * Declares how emergency contacts take part in sync: two free conversions, a traits specialisation
 * that ties the stored, wire and parameter types together, and an entry point for applying one
 * received record. The shared family code is given the tag type and finds the rest through the
 * traits.
 */
#pragma once

// The patient emergency contacts kind: the people to call for a patient, newer wins,
// conflicts logged with the losing copy alone and no flag.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/patient_emergency_contacts.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/patient_emergency_contacts.h"

namespace norvessa::sync {

wire::PatientEmergencyContactRow patientEmergencyContactToRow(
    const models::PatientEmergencyContact& row);
// The bookkeeping times brought to the stored form.
Result<models::ApplySyncedPatientEmergencyContactParams>
rowToApplySyncedPatientEmergencyContactParams(const wire::PatientEmergencyContactRow& r);

namespace kinds {
// Serves purely as a template argument, so the declaration is enough and no definition is needed.
struct PatientEmergencyContacts;
}

// Has to be visible before anything instantiates the traits for this tag, so code that uses the
// family with it should include this header.
template <>
struct KindTraits<kinds::PatientEmergencyContacts> {
  using Row = models::PatientEmergencyContact;
  using Wire = wire::PatientEmergencyContactRow;
  using Params = models::ApplySyncedPatientEmergencyContactParams;
  // Being constexpr, the lookup runs at compile time. The key is the camel-case push key, not the
  // file's name.
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("patientEmergencyContacts");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  // The texts are matched by position, so their order matters. The log, adopt and apply texts each
  // have two placeholders, which a rewording must keep.
  static constexpr KindTexts kTexts{
      "sync: failed to log emergency contact conflict {}: {}",
      "",
      "sync: failed to adopt server emergency contact {} after rejection: {}",
      "sync: failed to apply pulled emergency contact {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The emergency contact member's row application.
Result<Applied> applySyncedPatientEmergencyContactRow(models::Queries& q,
                                                      const wire::PatientEmergencyContactRow& row,
                                                      bool adopt);

}  // namespace norvessa::sync
