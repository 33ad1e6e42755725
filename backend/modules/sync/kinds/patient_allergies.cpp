/*
 * Carries patient allergies between the local store and the sync wire form, swapping the
 * interaction class's local uuid for its name on the way out and back again on the way in. ToWire
 * and FromWire both take a lookups object, which remembers the classes already read, so passing
 * the same one for a whole page saves repeated queries. An allergy without a class skips the
 * lookup in both directions. A class that cannot be resolved fails the conversion, so the allergy
 * does not travel or get written without it.
 */
#include "modules/sync/kinds/patient_allergies.h"

#include <utility>

#include <fmt/format.h>

#include "core/helpers/quote.h"
#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using PatientAllergiesTraits = KindTraits<kinds::PatientAllergies>;

// Failed reads are remembered as well as names. The stored error is the bare one, and the
// allergy's uuid is added on each call: if allergies A and B share an unreadable class, there is
// one query but two errors, each naming its own allergy.
Result<std::string> InteractionClassLookups::NameOf(models::Queries& q,
                                                    std::string_view allergy_uuid,
                                                    const std::string& class_uuid) {
  auto known = names_.find(class_uuid);
  if (known == names_.end()) {
    auto read = q.GetDrugInteractionClassByUuid(class_uuid);
    // emplace returns the new entry's iterator, so a fresh read and a remembered one go on through
    // the same check below.
    known = names_
                .emplace(class_uuid, read ? Result<std::string>(std::move(read->Name))
                                          : Result<std::string>(Fail(read.error())))
                .first;
  }
  if (!known->second) {
    return Fail(Wrap(fmt::format("resolving interaction class for allergy {}", allergy_uuid),
                     known->second.error()));
  }
  return *known->second;
}

// Unlike NameOf, this remembers the error with its context already added, because that text
// depends on the class name alone and suits any later caller. A remembered failure lasts as long
// as the lookups object, even if the class is added meanwhile.
Result<std::string> InteractionClassLookups::UuidOf(models::Queries& q, const std::string& name) {
  auto known = uuids_.find(name);
  if (known != uuids_.end()) return known->second;
  // The lambda is called at once, so that success and both kinds of failure come out as one value
  // and all reach the map below.
  Result<std::string> found = [&]() -> Result<std::string> {
    auto read = q.GetDrugInteractionClassByName(name);
    if (read) return std::move(read->Uuid);
    const std::string context = fmt::format("resolving interaction class {}", helpers::Quote(name));
    // Not the no-rows error itself: a class missing here is no "local copy is newer".
    if (IsNoRows(read.error())) {
      // Builds a new error from the message text alone, with its own kind, so that IsNoRows does
      // not recognise it further up.
      return Fail(MakeError(fmt::format("{}: {}", context, read.error().message),
                            ErrorKind::kNotFound));
    }
    return Fail(Wrap(context, read.error()));
  }();
  return uuids_.emplace(name, std::move(found)).first->second;
}

// Takes the class name already resolved, so it needs no database and cannot fail.
wire::PatientAllergyRow patientAllergyToRow(const models::PatientAllergy& s,
                                            std::optional<std::string> class_name) {
  wire::PatientAllergyRow r;
  r.id = s.Uuid;
  r.patientId = s.PatientUuid;
  r.allergen = s.Allergen;
  r.reaction = s.Reaction;
  r.severity = s.Severity;
  r.notes = s.Notes;
  r.interactionClassName = std::move(class_name);
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedPatientAllergyParams> rowToApplySyncedPatientAllergyParams(
    models::Queries& q, const wire::PatientAllergyRow& r, InteractionClassLookups& lookups) {
  models::ApplySyncedPatientAllergyParams p;
  // An empty name is still a name to look up; only an absent one means no class.
  if (r.interactionClassName) {
    // A name unknown on this station ends the conversion here, before the times are looked at.
    NV_ASSIGN_OR_RETURN(p.InteractionClassUuid, lookups.UuidOf(q, *r.interactionClassName));
  }
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.Allergen = r.allergen;
  p.Reaction = r.reaction;
  p.Severity = r.severity;
  p.Notes = r.notes;
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::PatientAllergy>> PatientAllergiesTraits::Feed(models::Queries& q,
                                                                         const PushCursor& after,
                                                                         std::int64_t limit) {
  return models::ListPatientAllergiesChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PatientAllergiesTraits::Sent(const models::PatientAllergy& row) {
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PatientAllergyRow> PatientAllergiesTraits::ToWire(models::Queries& q,
                                                               const models::PatientAllergy& row,
                                                               Lookups& lookups) {
  std::optional<std::string> class_name;
  if (row.InteractionClassUuid) {
    // The allergy's uuid is passed just for the error text; the class uuid is the key of the
    // lookup.
    NV_ASSIGN_OR_RETURN(class_name, lookups.NameOf(q, row.Uuid, *row.InteractionClassUuid));
  }
  return patientAllergyToRow(row, std::move(class_name));
}

Result<models::ApplySyncedPatientAllergyParams> PatientAllergiesTraits::FromWire(
    models::Queries& q, const wire::PatientAllergyRow& record, Lookups& lookups) {
  return rowToApplySyncedPatientAllergyParams(q, record, lookups);
}

Status PatientAllergiesTraits::Write(models::Queries& q,
                                     const models::ApplySyncedPatientAllergyParams& params) {
  // Drops whatever value the query gives on success; the caller learns success or the error.
  NV_RETURN_IF_ERROR(models::ApplySyncedPatientAllergy(q.db(), params));
  return Ok();
}

Result<models::PatientAllergy> PatientAllergiesTraits::ReadLocal(
    models::Queries& q, const wire::PatientAllergyRow& record) {
  return models::GetPatientAllergyForSync(q.db(), record.id);
}

Result<Applied> applySyncedPatientAllergyRow(models::Queries& q, const wire::PatientAllergyRow& row,
                                             bool adopt) {
  return Family<kinds::PatientAllergies>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
