/*
 * Exchanges payment transactions between stations, the newer copy of a uuid winning. Rows leave
 * through a paged list ordered by change time and arrive through an upsert that replaces all their
 * synced columns at once. The upsert reports a refused copy by returning no row, after which the
 * get statement can supply the stored one for comparison. The payment and any reversed transaction
 * are named by uuid, so these references hold whatever ids each station gives.
 */
#pragma once

// The payment transactions kind's change feed and apply statement. A transaction has no
// conflict flag of its own: its conflicts raise its payment's.

#include <cstdint>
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

struct ApplySyncedPaymentTransactionParams {
  std::string Uuid;
  std::string PaymentUuid;
  double Amount = 0;
  std::string PaymentMethod;
  std::string PaymentDate;
  std::optional<std::string> Notes;
  // Empty when the transaction reverses none; an incoming null also clears a stored value, as the
  // update copies each column without merging.
  std::optional<std::string> ReversesTransactionUuid;
  std::int64_t IsActive = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Settles equal timestamps only; a stored row with a later updated_at stays even when this is 1.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // Binds Uuid as ?1 through DeletedAt as ?11, then Adopt as ?12, which is used in the condition
    // and not stored.
    return Tie(Uuid, PaymentUuid, Amount, PaymentMethod, PaymentDate, Notes,
               ReversesTransactionUuid, IsActive, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_PAYMENT_TRANSACTION_COLUMNS_                              \
  "id, uuid, payment_uuid, amount, payment_method, payment_date, notes, " \
  "reverses_transaction_uuid, is_active, created_at, updated_at, deleted_at"

// There is no filter on deleted_at or is_active, so deleted and inactive transactions are listed
// and their state can reach other stations.
inline constexpr std::string_view kListPaymentTransactionsChangedSince =
    "-- name: ListPaymentTransactionsChangedSince :many\n"
    "SELECT " NV_SYNC_PAYMENT_TRANSACTION_COLUMNS_
    " FROM payment_transactions\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// The condition guards the update alone; a new uuid is inserted whatever its timestamp. For a
// known uuid with equal times, ?12 at 0 leaves the row untouched and RETURNING yields nothing.
inline constexpr std::string_view kApplySyncedPaymentTransaction =
    "-- name: ApplySyncedPaymentTransaction :one\n"
    "INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_method,\n"
    "  payment_date, notes, reverses_transaction_uuid, is_active, created_at, updated_at,\n"
    "  deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  payment_uuid = excluded.payment_uuid, amount = excluded.amount,\n"
    "  payment_method = excluded.payment_method, payment_date = excluded.payment_date,\n"
    "  notes = excluded.notes, reverses_transaction_uuid = excluded.reverses_transaction_uuid,\n"
    "  is_active = excluded.is_active, created_at = excluded.created_at,\n"
    "  updated_at = excluded.updated_at, deleted_at = excluded.deleted_at\n"
    "WHERE payment_transactions.updated_at < excluded.updated_at\n"
    "   OR (?12 = 1 AND payment_transactions.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_PAYMENT_TRANSACTION_COLUMNS_;

// Soft-deleted rows are found too, so a deleted copy can still be compared with an incoming one.
inline constexpr std::string_view kGetPaymentTransactionForSync =
    "-- name: GetPaymentTransactionForSync :one\n"
    "SELECT " NV_SYNC_PAYMENT_TRANSACTION_COLUMNS_ " FROM payment_transactions WHERE uuid = ?";

#undef NV_SYNC_PAYMENT_TRANSACTION_COLUMNS_

Result<std::vector<PaymentTransaction>> ListPaymentTransactionsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<PaymentTransaction> GetPaymentTransactionForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<PaymentTransaction> ApplySyncedPaymentTransaction(
    Dbtx& db, const ApplySyncedPaymentTransactionParams& params);

}  // namespace norvessa::models
