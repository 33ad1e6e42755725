/*
 * Converts payments between their database rows and the wire form, and supplies the steps sync
 * needs to push, pull and flag them. A pushed payment goes from Feed through ToWire, with Sent
 * naming it; a pulled one goes from FromWire to Write, and ReadLocal fetches the local copy under
 * the same uuid. The two conversions are not exact mirrors, since the wire carries one time that
 * has no column of its own here. Nothing is remembered between calls.
 */
#include "modules/sync/kinds/payments.h"

#include "core/database/models/sync_conflict_flags.h"
#include "modules/sync/kinds/stamps.h"

namespace norvessa::sync {

wire::PaymentRow paymentToRow(const models::Payment& p) {
  wire::PaymentRow r;
  r.id = p.Uuid;
  r.paymentNumber = p.PaymentNumber;
  r.appointmentId = p.AppointmentUuid;
  r.patientId = p.PatientUuid;
  r.practitionerId = p.PractitionerUuid;
  r.consultationId = p.ConsultationUuid;
  r.conventionId = p.ConventionUuid;
  r.subtotalAmount = p.SubtotalAmount;
  r.surchargeAmount = p.SurchargeAmount;
  r.totalAmount = p.TotalAmount;
  r.patientShareAmount = p.PatientShareAmount;
  r.insurerShareAmount = p.InsurerShareAmount;
  r.mutuelleShareAmount = p.MutuelleShareAmount;
  r.amountPaid = p.AmountPaid;
  r.status = p.Status;
  r.insurerClaimReference = p.InsurerClaimReference;
  r.insurerClaimStatus = p.InsurerClaimStatus;
  // Both issuedAt and createdAt are filled from CreatedAt, so the two are equal on each record
  // built here.
  r.issuedAt = p.CreatedAt;
  r.notes = p.Notes;
  r.cancelledAt = p.CancelledAt;
  r.cancelReason = p.CancelReason;
  r.discountAmount = p.DiscountAmount;
  r.discountReason = p.DiscountReason;
  r.discountedByEmployeeId = p.DiscountedByEmployeeUuid;
  r.discountedAt = p.DiscountedAt;
  r.createdAt = p.CreatedAt;
  r.updatedAt = p.UpdatedAt;
  r.deletedAt = p.DeletedAt;
  return r;
}

// Builds the parameters without touching the database. If a record arrives with an issuedAt that
// differs from its createdAt, only createdAt survives, and the next push sends the stored creation
// time in both fields.
Result<models::ApplySyncedPaymentParams> rowToApplySyncedPaymentParams(const wire::PaymentRow& r) {
  // The only step here that can fail, placed before the copying so that a bad stamp yields an
  // error and no half-filled parameters.
  NV_ASSIGN_OR_RETURN(Stamps stamps, StampsOf(r.createdAt, r.updatedAt, r.deletedAt));
  models::ApplySyncedPaymentParams p;
  p.Uuid = r.id;
  p.PaymentNumber = r.paymentNumber;
  p.AppointmentUuid = r.appointmentId;
  p.PatientUuid = r.patientId;
  p.PractitionerUuid = r.practitionerId;
  p.ConsultationUuid = r.consultationId;
  p.ConventionUuid = r.conventionId;
  p.SubtotalAmount = r.subtotalAmount;
  p.SurchargeAmount = r.surchargeAmount;
  p.TotalAmount = r.totalAmount;
  p.PatientShareAmount = r.patientShareAmount;
  p.InsurerShareAmount = r.insurerShareAmount;
  p.MutuelleShareAmount = r.mutuelleShareAmount;
  p.AmountPaid = r.amountPaid;
  p.Status = r.status;
  p.InsurerClaimReference = r.insurerClaimReference;
  p.InsurerClaimStatus = r.insurerClaimStatus;
  p.Notes = r.notes;
  // cancelledAt here and discountedAt below skip StampsOf, so code that compares them with the
  // three stamps must not assume the same text form.
  p.CancelledAt = r.cancelledAt;
  p.CancelReason = r.cancelReason;
  p.DiscountAmount = r.discountAmount;
  p.DiscountReason = r.discountReason;
  p.DiscountedByEmployeeUuid = r.discountedByEmployeeId;
  p.DiscountedAt = r.discountedAt;
  // Each stamp is moved out once; stamps must not be read after these three lines.
  p.CreatedAt = std::move(stamps.createdAt);
  p.UpdatedAt = std::move(stamps.updatedAt);
  p.DeletedAt = std::move(stamps.deletedAt);
  return p;
}

using PaymentTraits = KindTraits<kinds::Payments>;

Result<std::vector<models::Payment>> PaymentTraits::Feed(models::Queries& q,
                                                         const PushCursor& after,
                                                         std::int64_t limit) {
  // The cursor is a time plus a row id. With two payments updated at the same instant, the time
  // alone could not say which of them was already passed.
  return models::ListPaymentsChangedSince(q.db(), {after.time, after.row, limit});
}

SentRow PaymentTraits::Sent(const models::Payment& row) {
  // UpdatedAt is the time reported, so it has to stay the time Feed's cursor is measured against.
  return SentRow{row.Uuid, row.UpdatedAt, row.ID};
}

Result<wire::PaymentRow> PaymentTraits::ToWire(models::Queries&, const models::Payment& row) {
  return paymentToRow(row);
}

Result<models::ApplySyncedPaymentParams> PaymentTraits::FromWire(models::Queries&,
                                                                 const wire::PaymentRow& record) {
  return rowToApplySyncedPaymentParams(record);
}

Status PaymentTraits::Write(models::Queries& q, const models::ApplySyncedPaymentParams& params) {
  // An error goes back to the caller; otherwise the answer is a bare Ok, which does not tell
  // whether the row was changed.
  NV_RETURN_IF_ERROR(models::ApplySyncedPayment(q.db(), params));
  return Ok();
}

Result<models::Payment> PaymentTraits::ReadLocal(models::Queries& q,
                                                 const wire::PaymentRow& record) {
  return models::GetPaymentForSync(q.db(), record.id);
}

Status PaymentTraits::Flag(models::Queries& q, const wire::PaymentRow& record) {
  // A payment carries its own flag, so the record's id is used directly, whereas a payment
  // transaction flags the payment it names.
  return models::SetPaymentConflictFlag(q.db(), record.id);
}

Result<Applied> applySyncedPaymentRow(models::Queries& q, const wire::PaymentRow& row, bool adopt) {
  return Family<kinds::Payments>::ApplyRow(q, row, adopt);
}

}  // namespace norvessa::sync
