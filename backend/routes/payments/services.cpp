/*
 * Builds and reads the bill of a visit. Creating a payment inserts a bare row first and then sends
 * it through the same rebuild that later changes use: pick the convention, split the visit's
 * services between patient and payer, take off the discount, save a revision, replace the lines
 * and header, then derive the status. The split itself touches no database, so the rebuild can
 * settle every amount before its first write. The rebuild and the status step run on the caller's
 * transaction and never commit; the public entry points open it, commit it and, for a new payment,
 * audit afterwards. The read paths load a row, then add names and line items to it.
 */
#include "routes/payments/services.h"

#include <algorithm>
#include <utility>

#include "core/base/json_record.h"
#include "core/base/money.h"
#include "core/helpers/audit.h"
#include "core/helpers/ids.h"
#include "core/helpers/response.h"
#include "core/helpers/timestamps.h"

namespace norvessa::routes::payments {

namespace {


// One instant for every reading of "now" in an operation, so that the year of a payment
// number and the creation time of its row cannot straddle a new year.
class InstantClock final : public Clock {
 public:
  // LocalYearBounds takes a Clock rather than a time point, which is why the instant is wrapped.
  // Each later call to Now() gives this same value.
  explicit InstantClock(TimePoint t) : t_(t) {}
  TimePoint Now() const override { return t_; }

 private:
  TimePoint t_;
};

// The convention a new bill starts with: the newest active enrolment whose convention is
// still live; else, for a patient insured with CNAS or CASNOS, the oldest active
// convention of that payer. A failed enrolment read fails, since billing without the
// patient's convention would be a wrong bill.
Result<std::optional<std::string>> resolvePatientConvention(models::Queries& q,
                                                            std::string_view patient_uuid) {
  // The loop takes the first usable row, so "newest" rests on the order in which the query returns
  // the enrolments.
  NV_ASSIGN_OR_RETURN(auto enrollments, q.ListConventionEnrollments(patient_uuid));
  for (const auto& row : enrollments) {
    if (row.enrollment.IsActive == 0) continue;
    auto convention = q.GetConventionByUUID(row.enrollment.ConventionUuid);
    if (convention) return std::optional<std::string>(convention->Uuid);
    // Only a no-rows answer lets the search go on to the next enrolment. If the newest enrolment
    // names a retired convention and the one before it a live one, the older enrolment decides;
    // any other read error stops the billing.
    if (!IsNoRows(convention.error())) return Fail(convention.error());
  }
  auto patient = q.GetPatientByUUID(patient_uuid);
  if (!patient || !patient->InsuranceType) return std::optional<std::string>();
  const std::string& insurance = *patient->InsuranceType;
  // Only these two insurance types have a default convention. With any other, the bill starts
  // without one and the patient owes it all.
  if (insurance != "cnas" && insurance != "casnos") return std::optional<std::string>();
  auto convention = q.GetActiveConventionByPayerType(insurance);
  if (!convention) return std::optional<std::string>();
  return std::optional<std::string>(convention->Uuid);
}

// Stores lines in the shape that toLineItem gives, the same one a loaded payment shows. Starting
// from an array means a bill without lines is saved as an empty list.
std::string Snapshot(const std::vector<models::PaymentLineItem>& lines) {
  Json out = Json::array();
  for (const auto& line : lines) out.push_back(Json(toLineItem(line)));
  return out.dump();
}

}  // namespace

// The callers treat a terminal bill differently: RegenerateInTx refuses it with an error, while
// RecomputeStatusInTx leaves it alone and reports success.
bool IsTerminalStatus(std::string_view status) {
  return status == kStatusCancelled || status == kStatusRefunded;
}

// The order of the tests matters, since a full payment is also a positive one. With a share of
// 80000 centimes, 80000 collected is "paid", 79999 is "partial" and 0 is "pending". With a share
// of 0, 100 collected is "partial".
std::string_view StatusFor(std::int64_t collected, std::int64_t patient_share) {
  if (patient_share > 0 && collected >= patient_share) return kStatusPaid;
  if (collected > 0) return kStatusPartial;
  return kStatusPending;
}

// Works on its arguments alone. For lines of 2000.00 (covered) and 500.00 (not covered), 80 %
// coverage and a surcharge of 100.00: coverage is 1600.00, the patient owes 900.00 + 100.00 =
// 1000.00, and the total is 2600.00, which is 1000.00 + 1600.00.
ConventionTotals applyConvention(std::vector<models::VisitService> services,
                                 std::optional<models::Convention> convention,
                                 std::set<std::string> linked_services, std::int64_t surcharge) {
  ConventionTotals t;
  t.services = std::move(services);
  t.convention = std::move(convention);
  t.linked_services = std::move(linked_services);
  t.covered_by.reserve(t.services.size());

  std::int64_t covered = 0;
  for (const auto& line : t.services) {
    // Each price is turned into whole centimes before it is added, so the subtotal is a sum of
    // exact integers and matches the line prices that RegenerateInTx stores.
    const std::int64_t price = ToCentimes(line.UnitPrice.value_or(0));
    t.subtotal = AddCentimes(t.subtotal, price);
    bool is_covered = false;
    if (t.convention) {
      // A custom charge has no ServiceUuid, so it can match only through the empty list that
      // covers everything.
      is_covered = t.linked_services.empty() ||
                   (line.ServiceUuid && t.linked_services.contains(*line.ServiceUuid));
    }
    if (is_covered) covered = AddCentimes(covered, price);
    // Exactly one mark is added per line, keeping covered_by in step with services by index. The
    // mark says who the line falls under, not how much is covered: it stays even when the coverage
    // below comes to 0.
    if (!is_covered) {
      t.covered_by.emplace_back(kCoveredByPatient);
    } else if (t.convention->PayerType == "mutuelle") {
      t.covered_by.emplace_back(kCoveredByMutuelle);
    } else {
      t.covered_by.emplace_back(kCoveredByInsurer);
    }
  }

  std::int64_t coverage = 0;
  if (t.convention) {
    const double value = t.convention->CoverageValue.value_or(0);
    if (t.convention->CoverageMode == "percentage") {
      // Rounded once, on the exact product, so 33.33 % of 100.00 is 33.33.
      coverage = RoundCentimes(static_cast<double>(covered) * value / 100.0);
    } else if (t.convention->CoverageMode == "fixed_amount") {
      coverage = ToCentimes(value);
    }
    if (coverage < 0) coverage = 0;
    // A fixed amount of 1500.00 on covered lines of 1000.00 gives 1000.00. Without this cap the
    // payer would be charged for lines outside the convention, or the patient's part could fall
    // below zero.
    if (coverage > covered) coverage = covered;
  }

  const std::int64_t patient_part = SubCentimes(t.subtotal, coverage);
  // The whole coverage goes to one payer and the other share stays 0, following the same payer
  // test as the marks on the lines.
  if (t.convention && t.convention->PayerType == "mutuelle") {
    t.mutuelle_share = coverage;
  } else {
    t.insurer_share = coverage;
  }
  // The surcharge enters only after the coverage is settled, so no convention pays a part of it
  // and the patient bears it whole.
  t.total = AddCentimes(t.subtotal, surcharge);
  t.patient_share = AddCentimes(surcharge, patient_part);
  return t;
}

Result<ConventionTotals> computeConventionTotals(models::Queries& q,
                                                 std::string_view appointment_uuid,
                                                 const std::optional<std::string>& convention_uuid,
                                                 std::int64_t surcharge) {
  NV_ASSIGN_OR_RETURN(std::vector<models::VisitService> services,
                      q.ListVisitServices(appointment_uuid));
  std::optional<models::Convention> convention;
  std::set<std::string> linked;
  // An absent or an empty uuid both lead to a split without convention. For a given uuid, failing
  // to read the convention or its service list fails the whole computation; an unread list taken
  // as empty would cover every line.
  if (convention_uuid && !convention_uuid->empty()) {
    NV_ASSIGN_OR_RETURN(convention, q.GetConventionByUUIDIncludingDeleted(*convention_uuid));
    NV_ASSIGN_OR_RETURN(std::vector<std::string> uuids,
                        q.ListConventionServiceUuids(*convention_uuid));
    linked.insert(uuids.begin(), uuids.end());
  }
  return applyConvention(std::move(services), std::move(convention), std::move(linked), surcharge);
}

// Amounts are copied as stored, in DA, with no rounding or recalculation here. The names come from
// the caller because the row holds only uuids.
Payment toPayment(const models::Payment& row, std::string patient_name, std::string patient_phone,
                  std::string practitioner_name, std::string convention_name) {
  Payment p;
  p.id = row.ID;
  p.uuid = row.Uuid;
  p.payment_number = row.PaymentNumber;
  p.appointment_uuid = row.AppointmentUuid;
  p.patient_uuid = row.PatientUuid;
  p.patient_name = std::move(patient_name);
  p.patient_phone = std::move(patient_phone);
  p.practitioner_uuid = row.PractitionerUuid;
  p.practitioner_name = std::move(practitioner_name);
  p.consultation_uuid = row.ConsultationUuid;
  p.convention_uuid = row.ConventionUuid;
  p.convention_name = std::move(convention_name);
  p.subtotal_amount = row.SubtotalAmount;
  p.surcharge_amount = row.SurchargeAmount;
  p.total_amount = row.TotalAmount;
  p.patient_share_amount = row.PatientShareAmount;
  p.insurer_share_amount = row.InsurerShareAmount;
  p.mutuelle_share_amount = row.MutuelleShareAmount;
  p.amount_paid = row.AmountPaid;
  p.status = row.Status;
  p.insurer_claim_reference = row.InsurerClaimReference;
  p.insurer_claim_status = row.InsurerClaimStatus;
  p.notes = row.Notes;
  p.cancelled_at = row.CancelledAt;
  p.cancel_reason = row.CancelReason;
  p.discount_amount = row.DiscountAmount;
  p.discount_reason = row.DiscountReason;
  p.discounted_by_employee_uuid = row.DiscountedByEmployeeUuid;
  p.discounted_at = row.DiscountedAt;
  // Only the stored value 1 reads as a conflict.
  p.has_unresolved_conflict = row.HasUnresolvedConflict == 1;
  // Left empty on purpose: Load fills the lines in after its own read of them.
  p.line_items = {};
  p.created_at = row.CreatedAt;
  p.updated_at = row.UpdatedAt;
  return p;
}

PaymentLineItem toLineItem(const models::PaymentLineItem& row) {
  PaymentLineItem li;
  li.id = row.ID;
  li.uuid = row.Uuid;
  li.payment_uuid = row.PaymentUuid;
  li.visit_service_uuid = row.VisitServiceUuid;
  li.label = row.Label;
  li.category = row.Category;
  li.unit_price = row.UnitPrice;
  li.quantity = row.Quantity;
  li.line_total = row.LineTotal;
  li.covered_by = row.CoveredBy;
  return li;
}

// ---- PaymentService ----

Result<models::Payment> PaymentService::EnsurePaymentForAppointment(
    std::string_view appointment_uuid, std::string_view patient_uuid,
    std::string_view practitioner_uuid, std::optional<std::string> consultation_uuid,
    std::string_view actor) {
  // The write lock is taken before the first read. No other writer can then add a payment between
  // the lookup and the insert, nor change the yearly count that the number is built from.
  NV_ASSIGN_OR_RETURN(database::Tx tx, db_.BeginImmediate());
  models::Queries q(tx);
  auto existing = q.GetPaymentByAppointment(appointment_uuid);
  // An existing payment is returned as it stands: no rebuild, no audit entry. Leaving without a
  // commit loses nothing, since nothing has been written yet.
  if (existing) return std::move(*existing);
  if (!IsNoRows(existing.error())) return Fail(existing.error());

  const InstantClock now(clock_->Now());
  NV_ASSIGN_OR_RETURN(helpers::LocalYear year, helpers::LocalYearBounds(now));
  NV_ASSIGN_OR_RETURN(std::int64_t count,
                      q.CountPaymentsInYear({year.bounds.start, year.bounds.end}));
  models::CreatePaymentParams params;
  params.Uuid = helpers::GenerateUUID();
  // The number follows the count for the local year: with 41 payments counted, the new one is
  // built from 42.
  params.PaymentNumber =
      helpers::GenerateRecordNumber(helpers::kRecordKindPayment, year.year, count + 1);
  params.AppointmentUuid = std::string(appointment_uuid);
  params.PatientUuid = std::string(patient_uuid);
  params.PractitionerUuid = std::string(practitioner_uuid);
  params.ConsultationUuid = std::move(consultation_uuid);
  params.Status = std::string(kStatusPending);
  params.CreatedAt = helpers::FormatISOTimestamp(now.Now());
  // The row must exist before the rebuild, which looks the payment up by appointment and quietly
  // does nothing when it finds none.
  NV_ASSIGN_OR_RETURN(models::Payment created, q.CreatePayment(params));

  NV_ASSIGN_OR_RETURN(std::optional<std::string> convention,
                      resolvePatientConvention(q, patient_uuid));
  // The new row has no convention yet, so one found here goes through the check that it is live.
  // When none was found, the empty string says "no convention".
  NV_RETURN_IF_ERROR(RegenerateInTx(q, appointment_uuid, convention.value_or(std::string()),
                                    kReasonVisitServicesChanged, actor));
  // Read again because `created` dates from before the rebuild and lacks the amounts, convention
  // and status written since.
  NV_ASSIGN_OR_RETURN(models::Payment payment, q.GetPaymentByUUID(created.Uuid));
  NV_RETURN_IF_ERROR(tx.Commit());

  // Written through the pool once the payment is committed, so trouble with the audit entry cannot
  // undo the bill.
  helpers::LogAudit(db_, actor, "create", "payment", payment.Uuid, std::nullopt);
  return payment;
}

Status PaymentService::RegeneratePaymentLineItems(std::string_view appointment_uuid,
                                                  std::optional<std::string> convention_uuid,
                                                  std::string_view reason, std::string_view actor) {
  NV_ASSIGN_OR_RETURN(database::Tx tx, db_.BeginImmediate());
  models::Queries q(tx);
  NV_RETURN_IF_ERROR(
      RegenerateInTx(q, appointment_uuid, std::move(convention_uuid), reason, actor));
  return tx.Commit();
}

Status PaymentService::RecomputePaymentStatus(std::string_view payment_uuid) {
  NV_ASSIGN_OR_RETURN(database::Tx tx, db_.BeginImmediate());
  models::Queries q(tx);
  NV_RETURN_IF_ERROR(RecomputeStatusInTx(q, payment_uuid));
  return tx.Commit();
}

// Checks and amounts come first, writes after: revision, old lines, header, new lines, status. A
// failure among the writes leaves the earlier ones pending on q, so the caller must give up its
// transaction instead of committing it.
Status PaymentService::RegenerateInTx(models::Queries& q, std::string_view appointment_uuid,
                                      std::optional<std::string> convention_uuid,
                                      std::string_view reason, std::string_view actor) {
  auto found = q.GetPaymentByAppointment(appointment_uuid);
  if (!found) {
    // A visit may change before it has a bill, so a missing payment must not block the caller's
    // own change.
    if (IsNoRows(found.error())) return Ok();
    return Fail(found.error());
  }
  // This is the row as read before any write. The revision below relies on it still holding the
  // old amounts after the new totals are computed.
  const models::Payment& payment = *found;
  if (IsTerminalStatus(payment.Status)) {
    return Failf("this payment is {} and can no longer be changed", payment.Status);
  }

  // For a bill under convention A: an absent argument keeps A, an empty one gives no convention,
  // and B switches to B once it is found live.
  std::optional<std::string> convention =
      convention_uuid ? convention_uuid : payment.ConventionUuid;
  if (convention && convention->empty()) convention.reset();
  // A convention brought by this change must be live; the one the bill already carries
  // keeps its terms even after it was retired.
  if (convention && convention != payment.ConventionUuid) {
    NV_RETURN_IF_ERROR(q.GetConventionByUUID(*convention));
  }

  NV_ASSIGN_OR_RETURN(ConventionTotals totals,
                      computeConventionTotals(q, appointment_uuid, convention,
                                              ToCentimes(payment.SurchargeAmount)));
  std::int64_t patient_share = totals.patient_share;
  const std::int64_t discount = ToCentimes(payment.DiscountAmount);
  // Each rebuild starts from the undiscounted split, so the stored discount is taken off once
  // however often the bill is rebuilt. It lowers only the patient's share: 800.00 less 300.00
  // leaves 500.00, and 800.00 less 1000.00 stops at 0.
  if (discount > 0) patient_share = std::max<std::int64_t>(SubCentimes(patient_share, discount), 0);
  // Summed again from the shares so that it includes the discount; totals.total does not. With
  // shares of 500.00 and 2400.00 the bill totals 2900.00, although the split gave 3200.00.
  const std::int64_t total =
      AddCentimes(AddCentimes(patient_share, totals.insurer_share), totals.mutuelle_share);

  NV_ASSIGN_OR_RETURN(std::vector<models::PaymentLineItem> old_lines,
                      q.ListPaymentLineItems(payment.Uuid));
  // A payment just created has no lines and a zero subtotal, so its first bill leaves no revision
  // of an empty state.
  if (!old_lines.empty() || ToCentimes(payment.SubtotalAmount) > 0) {
    models::CreatePaymentRevisionParams revision;
    revision.Uuid = helpers::GenerateUUID();
    revision.PaymentUuid = payment.Uuid;
    revision.Reason = std::string(reason);
    // Without an actor the revision names no employee, rather than storing an empty uuid.
    if (!actor.empty()) revision.TriggeredByEmployeeUuid = std::string(actor);
    revision.LineItemsSnapshot = Snapshot(old_lines);
    revision.SubtotalAmount = payment.SubtotalAmount;
    revision.SurchargeAmount = payment.SurchargeAmount;
    revision.TotalAmount = payment.TotalAmount;
    revision.PatientShareAmount = payment.PatientShareAmount;
    revision.InsurerShareAmount = payment.InsurerShareAmount;
    revision.MutuelleShareAmount = payment.MutuelleShareAmount;
    NV_RETURN_IF_ERROR(q.CreatePaymentRevision(revision));
  }

  // Must come after the snapshot was taken and before the new lines are inserted; otherwise the
  // old and new lines would both be live, or the new ones would be deleted too.
  NV_RETURN_IF_ERROR(q.SoftDeletePaymentLineItems(payment.Uuid));
  models::UpdatePaymentHeaderParams header;
  header.ConventionUuid = convention;
  // The subtotal stays the full price of the services; the discount shows only in the patient
  // share and the total.
  header.SubtotalAmount = FromCentimes(totals.subtotal);
  header.SurchargeAmount = payment.SurchargeAmount;
  header.TotalAmount = FromCentimes(total);
  header.PatientShareAmount = FromCentimes(patient_share);
  header.InsurerShareAmount = FromCentimes(totals.insurer_share);
  header.MutuelleShareAmount = FromCentimes(totals.mutuelle_share);
  header.Uuid = payment.Uuid;
  NV_RETURN_IF_ERROR(q.UpdatePaymentHeader(header));

  for (std::size_t i = 0; i < totals.services.size(); ++i) {
    const models::VisitService& service = totals.services[i];
    // The trip through centimes stores the rounded price that was counted in the subtotal, so the
    // lines add up to the header.
    const double price = FromCentimes(ToCentimes(service.UnitPrice.value_or(0)));
    models::CreatePaymentLineItemParams line;
    line.Uuid = helpers::GenerateUUID();
    line.PaymentUuid = payment.Uuid;
    line.VisitServiceUuid = service.Uuid;
    line.Label = service.Name;
    line.Category = service.Category;
    line.UnitPrice = price;
    line.Quantity = 1;
    line.LineTotal = price;
    line.CoveredBy = totals.covered_by[i];
    NV_RETURN_IF_ERROR(q.CreatePaymentLineItem(line));
  }
  // Comes last because it reads the patient share back from the header just written: a bill that
  // was "paid" turns "partial" when a service is added and the share rises above what was
  // collected.
  return RecomputeStatusInTx(q, payment.Uuid);
}

Status PaymentService::RecomputeStatusInTx(models::Queries& q, std::string_view payment_uuid) {
  // Read on q, so it sees changes the caller has made but not yet committed.
  NV_ASSIGN_OR_RETURN(models::Payment payment, q.GetPaymentByUUID(payment_uuid));
  if (IsTerminalStatus(payment.Status)) return Ok();
  // Reversal rows carry the negative of the amount they undo, so this is the net sum: 500.00 paid
  // and then reversed gives 0, and the status returns to "pending".
  NV_ASSIGN_OR_RETURN(std::int64_t collected, q.SumPaymentTransactions(payment.Uuid));
  models::UpdatePaymentStatusParams params;
  params.Status = std::string(StatusFor(collected, ToCentimes(payment.PatientShareAmount)));
  params.AmountPaid = FromCentimes(collected);
  params.Uuid = payment.Uuid;
  NV_RETURN_IF_ERROR(q.UpdatePaymentStatus(params));
  return Ok();
}

// Runs on the caller's transaction. A patient, practitioner or convention that cannot be read
// leaves an empty name and the bill is still shown; only the line items are essential.
Envelope<Payment> PaymentService::Load(models::Queries& q, const models::Payment& row) {
  std::string patient_name;
  std::string patient_phone;
  if (auto patient = q.GetPatientByUUID(row.PatientUuid)) {
    patient_name = patient->FullName.value_or("");
    patient_phone = patient->PhoneNumber.value_or("");
  }
  std::string practitioner_name;
  if (auto practitioner = q.GetPractitionerByUUID(row.PractitionerUuid)) {
    practitioner_name = practitioner->FullName;
  }
  // The bill keeps the convention it was made with, retired or not, so its name shows.
  std::string convention_name;
  if (row.ConventionUuid && !row.ConventionUuid->empty()) {
    if (auto convention = q.GetConventionByUUIDIncludingDeleted(*row.ConventionUuid)) {
      convention_name = convention->Name;
    }
  }
  Payment record = toPayment(row, std::move(patient_name), std::move(patient_phone),
                             std::move(practitioner_name), std::move(convention_name));
  // A bill shown without its lines would read as empty: a failed read fails the load.
  auto lines = q.ListPaymentLineItems(row.Uuid);
  if (!lines) return helpers::Fail<Payment>(kLoadFailed, lines.error());
  for (const auto& line : *lines) record.line_items.push_back(toLineItem(line));
  return helpers::Success(std::move(record), "Payment retrieved successfully");
}

Envelope<Payment> PaymentService::GetPaymentByUUID(std::string_view uuid) {
  // One read transaction, so the header and the lines come from the same bill.
  auto tx = db_.Begin();
  if (!tx) return helpers::Fail<Payment>(kLoadFailed, tx.error());
  models::Queries q(*tx);
  auto row = q.GetPaymentByUUID(uuid);
  if (!row) return helpers::NotFoundOrError<Payment>(row.error(), kLoadFailed);
  // The transaction only reads, so it is left without a commit.
  return Load(q, *row);
}

// Looks the bill up by its visit and never creates one; EnsurePaymentForAppointment does that.
// Header and lines are read on one transaction here too.
Envelope<Payment> PaymentService::GetPaymentByAppointmentUUID(std::string_view appointment_uuid) {
  auto tx = db_.Begin();
  if (!tx) return helpers::Fail<Payment>(kLoadFailed, tx.error());
  models::Queries q(*tx);
  auto row = q.GetPaymentByAppointment(appointment_uuid);
  if (!row) return helpers::NotFoundOrError<Payment>(row.error(), kLoadFailed);
  return Load(q, *row);
}

}  // namespace norvessa::routes::payments
