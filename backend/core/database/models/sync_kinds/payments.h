/*
 * Synchronises payments as full rows keyed by uuid. The list statement pages through changed
 * payments, the apply statement inserts or overwrites one, and the get statement reads the stored
 * copy that an incoming one is measured against. The conflict flag is part of what these
 * statements read but not of what they write, so it is kept by a separate path. Line items,
 * transactions and revisions are not touched here; they travel as kinds of their own.
 */
#pragma once

// The payments kind's change feed and apply statement. The apply statement writes
// `deleted_at`, `cancelled_at` and `cancel_reason` like any column, so a payment reopened on
// another station (its cancellation cleared) arrives as an ordinary newer row; it never binds
// `has_unresolved_conflict`, so a raised flag stays raised. `payment_number` and
// `appointment_uuid` are unique beside the uuid: a new uuid that clashes on either fails
// with the store's uniqueness error and overwrites nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/fields.h"
#include "core/database/models/payments.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_kinds/feed.h"

namespace norvessa::models {

// One incoming payment in full. The update does not merge, so a member left at its default
// overwrites the stored value: an unset Notes clears the notes and an unset AmountPaid writes 0.
// Fill every member from the incoming record before applying it.
struct ApplySyncedPaymentParams {
  std::string Uuid;
  std::string PaymentNumber;
  std::string AppointmentUuid;
  std::string PatientUuid;
  std::string PractitionerUuid;
  std::optional<std::string> ConsultationUuid;
  std::optional<std::string> ConventionUuid;
  // The amounts are written as given; nothing here checks that the shares add up to the total or
  // that AmountPaid agrees with Status.
  double SubtotalAmount = 0;
  double SurchargeAmount = 0;
  double TotalAmount = 0;
  double PatientShareAmount = 0;
  double InsurerShareAmount = 0;
  double MutuelleShareAmount = 0;
  double AmountPaid = 0;
  std::string Status;
  std::optional<std::string> InsurerClaimReference;
  std::string InsurerClaimStatus;
  std::optional<std::string> Notes;
  // Null means no cancellation is recorded, and writing that null is what clears an earlier one.
  std::optional<std::string> CancelledAt;
  std::optional<std::string> CancelReason;
  double DiscountAmount = 0;
  std::optional<std::string> DiscountReason;
  std::optional<std::string> DiscountedByEmployeeUuid;
  std::optional<std::string> DiscountedAt;
  std::string CreatedAt;
  // Decides which copy wins and is stored unchanged. Since it is compared as stored, stations must
  // write it in one format whose order is the order of time.
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Bound as ?28, outside the stored columns. At 1 it lets a copy with the same UpdatedAt replace
  // the stored row; at 0 a tie keeps the stored row.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // A new column needs its member here at the position of its placeholder, and a matching change
    // to the insert list, the VALUES list and the update list. Adopt must stay last: adding one
    // column makes it ?29, and the condition that now reads ?28 must follow.
    return Tie(Uuid, PaymentNumber, AppointmentUuid, PatientUuid, PractitionerUuid,
               ConsultationUuid, ConventionUuid, SubtotalAmount, SurchargeAmount, TotalAmount,
               PatientShareAmount, InsurerShareAmount, MutuelleShareAmount, AmountPaid, Status,
               InsurerClaimReference, InsurerClaimStatus, Notes, CancelledAt, CancelReason,
               DiscountAmount, DiscountReason, DiscountedByEmployeeUuid, DiscountedAt, CreatedAt,
               UpdatedAt, DeletedAt, Adopt);
  }
};

// Holds 29 columns against the 27 the insert names: id and has_unresolved_conflict are read but
// not written by the apply statement. The macro is undefined after its last use so that it does
// not leak to files including this header.
#define NV_SYNC_PAYMENT_COLUMNS_                                                          \
  "id, uuid, payment_number, appointment_uuid, patient_uuid, practitioner_uuid, "         \
  "consultation_uuid, convention_uuid, subtotal_amount, surcharge_amount, total_amount, " \
  "patient_share_amount, insurer_share_amount, mutuelle_share_amount, amount_paid, "      \
  "status, insurer_claim_reference, insurer_claim_status, notes, cancelled_at, "          \
  "cancel_reason, discount_amount, discount_reason, discounted_by_employee_uuid, "        \
  "discounted_at, has_unresolved_conflict, created_at, updated_at, deleted_at"

// Pass the updated_at and id of the last row read as ?1 and ?2 to get the next page. With cursor
// (T, 40) and a limit of 2, rows (T, 41), (T, 45) and (T+1, 3) give the first two, and the cursor
// (T, 45) then gives the third. Comparing updated_at alone would skip or repeat rows that share T
// at a page's edge.
inline constexpr std::string_view kListPaymentsChangedSince =
    "-- name: ListPaymentsChangedSince :many\n"
    "SELECT " NV_SYNC_PAYMENT_COLUMNS_
    " FROM payments\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// Only the uuid is a conflict target. An incoming copy stamped T+1 replaces one stamped T, while
// T-1 changes nothing and returns no row. RETURNING gives the row after the write, so its id and
// conflict flag are the local ones even when the other columns came from elsewhere.
inline constexpr std::string_view kApplySyncedPayment =
    "-- name: ApplySyncedPayment :one\n"
    "INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid,\n"
    "  practitioner_uuid, consultation_uuid, convention_uuid, subtotal_amount,\n"
    "  surcharge_amount, total_amount, patient_share_amount, insurer_share_amount,\n"
    "  mutuelle_share_amount, amount_paid, status, insurer_claim_reference,\n"
    "  insurer_claim_status, notes, cancelled_at, cancel_reason, discount_amount,\n"
    "  discount_reason, discounted_by_employee_uuid, discounted_at, created_at, updated_at,\n"
    "  deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,\n"
    "        ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  payment_number = excluded.payment_number,\n"
    "  appointment_uuid = excluded.appointment_uuid,\n"
    "  patient_uuid = excluded.patient_uuid,\n"
    "  practitioner_uuid = excluded.practitioner_uuid,\n"
    "  consultation_uuid = excluded.consultation_uuid,\n"
    "  convention_uuid = excluded.convention_uuid,\n"
    "  subtotal_amount = excluded.subtotal_amount,\n"
    "  surcharge_amount = excluded.surcharge_amount,\n"
    "  total_amount = excluded.total_amount,\n"
    "  patient_share_amount = excluded.patient_share_amount,\n"
    "  insurer_share_amount = excluded.insurer_share_amount,\n"
    "  mutuelle_share_amount = excluded.mutuelle_share_amount,\n"
    "  amount_paid = excluded.amount_paid,\n"
    "  status = excluded.status,\n"
    "  insurer_claim_reference = excluded.insurer_claim_reference,\n"
    "  insurer_claim_status = excluded.insurer_claim_status,\n"
    "  notes = excluded.notes,\n"
    "  cancelled_at = excluded.cancelled_at,\n"
    "  cancel_reason = excluded.cancel_reason,\n"
    "  discount_amount = excluded.discount_amount,\n"
    "  discount_reason = excluded.discount_reason,\n"
    "  discounted_by_employee_uuid = excluded.discounted_by_employee_uuid,\n"
    "  discounted_at = excluded.discounted_at,\n"
    "  created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE payments.updated_at < excluded.updated_at\n"
    "   OR (?28 = 1 AND payments.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_PAYMENT_COLUMNS_;

// The station's row of a uuid, soft-deleted or not: the copy a pulled record met.
inline constexpr std::string_view kGetPaymentForSync =
    "-- name: GetPaymentForSync :one\n"
    "SELECT " NV_SYNC_PAYMENT_COLUMNS_ " FROM payments WHERE uuid = ?";

#undef NV_SYNC_PAYMENT_COLUMNS_

Result<std::vector<Payment>> ListPaymentsChangedSince(Dbtx& db, const ChangedSinceParams& params);
Result<Payment> GetPaymentForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<Payment> ApplySyncedPayment(Dbtx& db, const ApplySyncedPaymentParams& params);

}  // namespace norvessa::models
