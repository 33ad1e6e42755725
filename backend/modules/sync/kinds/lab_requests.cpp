/*
 * Moves laboratory requests between the local store and the sync wire. The two conversion
 * functions hold the field mapping, and the traits' methods are thin steps around them and the
 * store's queries. Family runs those steps for a received record and decides through them whether
 * it is written. A field added to the request has to go into both conversions, or it is lost in
 * one direction.
 */
#include "modules/sync/kinds/lab_requests.h"

#include <optional>
#include <string>
#include <utility>

#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

using LabRequestTraits = KindTraits<kinds::LabRequests>;

wire::LabRequestRow labRequestToRow(const models::LabRequest& s) {
  wire::LabRequestRow r;
  r.id = s.Uuid;
  r.requestNumber = s.RequestNumber;
  r.consultationId = s.ConsultationUuid;
  r.appointmentId = s.AppointmentUuid;
  r.patientId = s.PatientUuid;
  r.practitionerId = s.PractitionerUuid;
  r.requestedAt = s.RequestedAt;
  r.clinicalInfo = s.ClinicalInfo;
  // The store keeps urgency as a number and the wire as a boolean; the way back writes exactly 1
  // or 0.
  r.urgent = IsYes(s.Urgent);
  r.voidReason = s.VoidReason;
  r.voidedAt = s.VoidedAt;
  r.createdAt = s.CreatedAt;
  r.updatedAt = s.UpdatedAt;
  r.deletedAt = s.DeletedAt;
  return r;
}

// Any time that fails to convert ends the call before the parameters are built, so a record is
// taken whole or refused.
Result<models::ApplySyncedLabRequestParams> rowToApplySyncedLabRequestParams(
    const wire::LabRequestRow& r) {
  NV_ASSIGN_OR_RETURN(Stamps t, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  // requestedAt is required, unlike voidedAt, and has a normaliser of its own that also takes a
  // plain day.
  NV_ASSIGN_OR_RETURN(std::string requested_at, NormalizeDayOrTimestamp(r.requestedAt));
  NV_ASSIGN_OR_RETURN(std::optional<std::string> voided_at,
                      helpers::NormalizeISOTimestampPtr(r.voidedAt));
  models::ApplySyncedLabRequestParams p;
  p.Uuid = r.id;
  p.RequestNumber = r.requestNumber;
  p.ConsultationUuid = r.consultationId;
  p.AppointmentUuid = r.appointmentId;
  p.PatientUuid = r.patientId;
  p.PractitionerUuid = r.practitionerId;
  p.RequestedAt = std::move(requested_at);
  p.ClinicalInfo = r.clinicalInfo;
  p.Urgent = r.urgent ? 1 : 0;
  p.VoidReason = r.voidReason;
  p.VoidedAt = std::move(voided_at);
  p.CreatedAt = std::move(t.createdAt);
  p.UpdatedAt = std::move(t.updatedAt);
  p.DeletedAt = std::move(t.deletedAt);
  return p;
}

Result<std::vector<models::LabRequest>> LabRequestTraits::Feed(models::Queries& q,
                                                               const PushCursor& after,
                                                               std::int64_t limit) {
  // Resumes after the cursor's time and row number and returns at most limit rows, so a long
  // backlog goes out in batches.
  return models::ListLabRequestsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow LabRequestTraits::Sent(const models::LabRequest& row) {
  // UpdatedAt and ID must come from the same row, as together they say where the next Feed starts.
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::LabRequestRow> LabRequestTraits::ToWire(models::Queries&,
                                                     const models::LabRequest& row) {
  return labRequestToRow(row);
}

Result<models::ApplySyncedLabRequestParams> LabRequestTraits::FromWire(
    models::Queries&, const wire::LabRequestRow& record) {
  return rowToApplySyncedLabRequestParams(record);
}

Status LabRequestTraits::Write(models::Queries& q,
                               const models::ApplySyncedLabRequestParams& params) {
  NV_RETURN_IF_ERROR(models::ApplySyncedLabRequest(q.db(), params));
  return Ok();
}

Result<models::LabRequest> LabRequestTraits::ReadLocal(models::Queries& q,
                                                       const wire::LabRequestRow& record) {
  // Finds the local copy by the uuid both stations share, not by the local ID.
  return models::GetLabRequestForSync(q.db(), record.id);
}

Result<Applied> applySyncedLabRequestRow(models::Queries& q, const wire::LabRequestRow& row,
                                         bool adopt) {
  return Family<kinds::LabRequests>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
