/*
 * Carries payment revisions between stations as rows that are written once. The list statement
 * pages through them by creation time and id, and the apply statement adds those whose uuid is not
 * yet stored. With no update there is no timestamp to compare and no adopt flag, so applying the
 * same revision twice leaves one row. The get statement fetches the stored one when the apply
 * returns nothing.
 */
#pragma once

// The payment revisions kind's change feed (by `created_at`: a revision is never edited) and
// its apply statement, which inserts a revision or, when one of that uuid is present, does
// nothing and leaves it as it is.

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

struct ApplySyncedPaymentRevisionParams {
  std::string Uuid;
  std::string PaymentUuid;
  std::string Reason;
  std::optional<std::string> TriggeredByEmployeeUuid;
  // Held as one string and written as it comes; nothing here parses it or checks it against the
  // amounts below.
  std::string LineItemsSnapshot;
  double SubtotalAmount = 0;
  double SurchargeAmount = 0;
  double TotalAmount = 0;
  double PatientShareAmount = 0;
  double InsurerShareAmount = 0;
  double MutuelleShareAmount = 0;
  std::string CreatedAt;
  template <class = void>
  auto Fields() const {
    // The order must match ?1 to ?12. The six amounts from SubtotalAmount to MutuelleShareAmount
    // are all doubles bound as ?6 to ?11, so two swapped names would still compile and store each
    // amount in the other's column.
    return Tie(Uuid, PaymentUuid, Reason, TriggeredByEmployeeUuid, LineItemsSnapshot,
               SubtotalAmount, SurchargeAmount, TotalAmount, PatientShareAmount, InsurerShareAmount,
               MutuelleShareAmount, CreatedAt);
  }
};

// A macro because adjacent string literals join at compile time, which string_view constants
// cannot do.
#define NV_SYNC_PAYMENT_REVISION_COLUMNS_                                             \
  "id, uuid, payment_uuid, reason, triggered_by_employee_uuid, line_items_snapshot, " \
  "subtotal_amount, surcharge_amount, total_amount, patient_share_amount, "           \
  "insurer_share_amount, mutuelle_share_amount, created_at"

// The pair is compared as a whole: after cursor (T, 4), both (T, 5) and (T+1, 2) follow, though 2
// is below 4. Ordering by the same pair lets the last row of a page serve as the next cursor.
inline constexpr std::string_view kListPaymentRevisionsChangedSince =
    "-- name: ListPaymentRevisionsChangedSince :many\n"
    "SELECT " NV_SYNC_PAYMENT_REVISION_COLUMNS_
    " FROM payment_revisions\n"
    "WHERE (created_at, id) > (?1, ?2) ORDER BY created_at, id LIMIT ?3";

// Only a clash on uuid is passed over; another broken constraint still fails the statement.
inline constexpr std::string_view kApplySyncedPaymentRevision =
    "-- name: ApplySyncedPaymentRevision :one\n"
    "INSERT INTO payment_revisions (uuid, payment_uuid, reason, triggered_by_employee_uuid,\n"
    "  line_items_snapshot, subtotal_amount, surcharge_amount, total_amount,\n"
    "  patient_share_amount, insurer_share_amount, mutuelle_share_amount, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
    "ON CONFLICT (uuid) DO NOTHING\n"
    "RETURNING " NV_SYNC_PAYMENT_REVISION_COLUMNS_;

inline constexpr std::string_view kGetPaymentRevisionForSync =
    "-- name: GetPaymentRevisionForSync :one\n"
    "SELECT " NV_SYNC_PAYMENT_REVISION_COLUMNS_ " FROM payment_revisions WHERE uuid = ?";

#undef NV_SYNC_PAYMENT_REVISION_COLUMNS_

Result<std::vector<PaymentRevision>> ListPaymentRevisionsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<PaymentRevision> GetPaymentRevisionForSync(Dbtx& db, std::string_view uuid);
// The inserted row; the no-rows error when a revision of that uuid is already present.
Result<PaymentRevision> ApplySyncedPaymentRevision(Dbtx& db,
                                                   const ApplySyncedPaymentRevisionParams& params);

}  // namespace norvessa::models
