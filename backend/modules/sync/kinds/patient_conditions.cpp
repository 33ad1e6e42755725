/*
 * Carries patient conditions between the local store and the sync wire form. Outgoing rows pass
 * from Feed through ToWire, and incoming records pass through FromWire to Write. The conversions
 * need no lookups, so the traits methods accept a Queries argument there without using it. The
 * entry point at the end runs the shared ApplyRow with this kind's tag.
 */
#include "modules/sync/kinds/patient_conditions.h"

#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using PatientConditionsTraits = KindTraits<kinds::PatientConditions>;

// The row's integer ID is left out: the uuid is what identifies the condition on the wire.
wire::PatientConditionRow patientConditionToRow(const models::PatientCondition& s) {
  wire::PatientConditionRow r;
  r.id = s.Uuid;
  r.patientId = s.PatientUuid;
  r.condition = s.Condition;
  r.status = s.Status;
  r.diagnosedAt = s.DiagnosedAt;
  r.notes = s.Notes;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

Result<models::ApplySyncedPatientConditionParams> rowToApplySyncedPatientConditionParams(
    const wire::PatientConditionRow& r) {
  // The one step here that can fail. It comes first, so a refused time returns before any
  // parameters exist.
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPatientConditionParams p;
  p.Uuid = r.id;
  p.PatientUuid = r.patientId;
  p.Condition = r.condition;
  p.Status = r.status;
  p.DiagnosedAt = r.diagnosedAt;
  p.Notes = r.notes;
  // The stamps are a local value not used again, so their strings can be moved; the record is
  // const and its fields are copied.
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::PatientCondition>> PatientConditionsTraits::Feed(models::Queries& q,
                                                                            const PushCursor& after,
                                                                            std::int64_t limit) {
  return models::ListPatientConditionsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PatientConditionsTraits::Sent(const models::PatientCondition& row) {
  // The changed time and row ID are the same two parts that Feed takes from its cursor, so keep
  // them in step.
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PatientConditionRow> PatientConditionsTraits::ToWire(
    models::Queries&, const models::PatientCondition& row) {
  return patientConditionToRow(row);
}

Result<models::ApplySyncedPatientConditionParams> PatientConditionsTraits::FromWire(
    models::Queries&, const wire::PatientConditionRow& record) {
  return rowToApplySyncedPatientConditionParams(record);
}

Status PatientConditionsTraits::Write(models::Queries& q,
                                      const models::ApplySyncedPatientConditionParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedPatientCondition(q.db(), params));
  return Ok();
}

Result<models::PatientCondition> PatientConditionsTraits::ReadLocal(
    models::Queries& q, const wire::PatientConditionRow& record) {
  // Looks up by the record's uuid and ignores its other fields.
  return models::GetPatientConditionForSync(q.db(), record.id);
}

Result<Applied> applySyncedPatientConditionRow(models::Queries& q,
                                               const wire::PatientConditionRow& row, bool adopt) {
  return Family<kinds::PatientConditions>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
