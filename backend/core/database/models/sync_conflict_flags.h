#pragma once

// The conflict flags of the four reviewable tables: `has_unresolved_conflict` set or
// cleared by uuid, soft-deleted rows included, `updated_at` untouched, so a flag never
// makes a row look changed to the push. No row of that uuid is no error.

#include <string_view>

#include "core/base/error.h"
#include "core/database/models/query.h"

namespace norvessa::models {

#define NV_SYNC_CONFLICT_FLAG_(name, table, value) \
  "-- name: " name                                 \
  " :exec\n"                                       \
  "UPDATE " table " SET has_unresolved_conflict = " value " WHERE uuid = ?"

inline constexpr std::string_view kSetPatientConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("SetPatientConflictFlag", "patients", "1");
inline constexpr std::string_view kSetConsultationConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("SetConsultationConflictFlag", "consultations", "1");
inline constexpr std::string_view kSetAppointmentConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("SetAppointmentConflictFlag", "appointments", "1");
inline constexpr std::string_view kSetPaymentConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("SetPaymentConflictFlag", "payments", "1");
inline constexpr std::string_view kClearPatientConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("ClearPatientConflictFlag", "patients", "0");
inline constexpr std::string_view kClearConsultationConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("ClearConsultationConflictFlag", "consultations", "0");
inline constexpr std::string_view kClearAppointmentConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("ClearAppointmentConflictFlag", "appointments", "0");
inline constexpr std::string_view kClearPaymentConflictFlag =
    NV_SYNC_CONFLICT_FLAG_("ClearPaymentConflictFlag", "payments", "0");

#undef NV_SYNC_CONFLICT_FLAG_

Status SetPatientConflictFlag(Dbtx& db, std::string_view uuid);
Status SetConsultationConflictFlag(Dbtx& db, std::string_view uuid);
Status SetAppointmentConflictFlag(Dbtx& db, std::string_view uuid);
Status SetPaymentConflictFlag(Dbtx& db, std::string_view uuid);
Status ClearPatientConflictFlag(Dbtx& db, std::string_view uuid);
Status ClearConsultationConflictFlag(Dbtx& db, std::string_view uuid);
Status ClearAppointmentConflictFlag(Dbtx& db, std::string_view uuid);
Status ClearPaymentConflictFlag(Dbtx& db, std::string_view uuid);

}  // namespace norvessa::models
