/*
 * Moves payment line items between stations as whole rows matched by uuid. A reader pages through
 * changed rows with the list statement, and a receiver binds an incoming row to the apply
 * statement, which inserts it or replaces an older stored copy. When the apply writes nothing, the
 * get statement can fetch the row that was kept. All three return the same columns, so their
 * results share one row type.
 */
#pragma once

// The payment line items kind's change feed and apply statement.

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

struct ApplySyncedPaymentLineItemParams {
  std::string Uuid;
  std::string PaymentUuid;
  std::optional<std::string> VisitServiceUuid;
  std::string Label;
  std::string Category;
  // UnitPrice, Quantity and LineTotal are stored as they come; the apply statement does not
  // recompute the total from the other two.
  double UnitPrice = 0;
  std::int64_t Quantity = 0;
  double LineTotal = 0;
  std::string CoveredBy;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> DeletedAt;
  // Bound as ?13: 1 lets an incoming copy with an equal UpdatedAt replace the stored one, while 0
  // keeps the stored one.
  AdoptFlag Adopt = 0;
  template <class = void>
  auto Fields() const {
    // The order is that of the placeholders, Uuid as ?1 to Adopt as ?13; a moved member would land
    // in another column.
    return Tie(Uuid, PaymentUuid, VisitServiceUuid, Label, Category, UnitPrice, Quantity, LineTotal,
               CoveredBy, CreatedAt, UpdatedAt, DeletedAt, Adopt);
  }
};

#define NV_SYNC_PAYMENT_LINE_ITEM_COLUMNS_                                              \
  "id, uuid, payment_uuid, visit_service_uuid, label, category, unit_price, quantity, " \
  "line_total, covered_by, created_at, updated_at, deleted_at"

// The id breaks ties between rows of one timestamp: after cursor (T, 7) the row (T, 8) is listed
// and (T, 7) is not. Soft-deleted rows are listed too.
inline constexpr std::string_view kListPaymentLineItemsChangedSince =
    "-- name: ListPaymentLineItemsChangedSince :many\n"
    "SELECT " NV_SYNC_PAYMENT_LINE_ITEM_COLUMNS_
    " FROM payment_line_items\n"
    "WHERE (updated_at, id) > (?1, ?2) ORDER BY updated_at, id LIMIT ?3";

// With a stored updated_at of T, an incoming T+1 replaces the row, T-1 does not, and T does so
// only when ?13 is 1. The id is not bound, so an update keeps the local one.
inline constexpr std::string_view kApplySyncedPaymentLineItem =
    "-- name: ApplySyncedPaymentLineItem :one\n"
    "INSERT INTO payment_line_items (uuid, payment_uuid, visit_service_uuid, label, category,\n"
    "  unit_price, quantity, line_total, covered_by, created_at, updated_at, deleted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
    "ON CONFLICT (uuid) DO UPDATE SET\n"
    "  payment_uuid = excluded.payment_uuid, visit_service_uuid = excluded.visit_service_uuid,\n"
    "  label = excluded.label, category = excluded.category,\n"
    "  unit_price = excluded.unit_price, quantity = excluded.quantity,\n"
    "  line_total = excluded.line_total, covered_by = excluded.covered_by,\n"
    "  created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
    "  deleted_at = excluded.deleted_at\n"
    "WHERE payment_line_items.updated_at < excluded.updated_at\n"
    "   OR (?13 = 1 AND payment_line_items.updated_at = excluded.updated_at)\n"
    "RETURNING " NV_SYNC_PAYMENT_LINE_ITEM_COLUMNS_;

inline constexpr std::string_view kGetPaymentLineItemForSync =
    "-- name: GetPaymentLineItemForSync :one\n"
    "SELECT " NV_SYNC_PAYMENT_LINE_ITEM_COLUMNS_ " FROM payment_line_items WHERE uuid = ?";

#undef NV_SYNC_PAYMENT_LINE_ITEM_COLUMNS_

Result<std::vector<PaymentLineItem>> ListPaymentLineItemsChangedSince(
    Dbtx& db, const ChangedSinceParams& params);
Result<PaymentLineItem> GetPaymentLineItemForSync(Dbtx& db, std::string_view uuid);
// The written row; the no-rows error when the stored copy kept its place.
Result<PaymentLineItem> ApplySyncedPaymentLineItem(Dbtx& db,
                                                   const ApplySyncedPaymentLineItemParams& params);

}  // namespace norvessa::models
