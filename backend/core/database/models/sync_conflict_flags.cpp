#include "core/database/models/sync_conflict_flags.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

namespace {

Status RunFlag(Dbtx& db, std::string_view sql, std::string_view uuid) {
  NV_RETURN_IF_ERROR(Exec(db, sql, uuid));
  return Ok();
}

}  // namespace

Status SetPatientConflictFlag(Dbtx& db, std::string_view uuid) {
  return RunFlag(db, kSetPatientConflictFlag, uuid);
}
Status SetConsultationConflictFlag(Dbtx& db, std::string_view uuid) {
  return RunFlag(db, kSetConsultationConflictFlag, uuid);
}
Status SetAppointmentConflictFlag(Dbtx& db, std::string_view uuid) {
  return RunFlag(db, kSetAppointmentConflictFlag, uuid);
}
Status SetPaymentConflictFlag(Dbtx& db, std::string_view uuid) {
  return RunFlag(db, kSetPaymentConflictFlag, uuid);
}
Status ClearPatientConflictFlag(Dbtx& db, std::string_view uuid) {
  return RunFlag(db, kClearPatientConflictFlag, uuid);
}
Status ClearConsultationConflictFlag(Dbtx& db, std::string_view uuid) {
  return RunFlag(db, kClearConsultationConflictFlag, uuid);
}
Status ClearAppointmentConflictFlag(Dbtx& db, std::string_view uuid) {
  return RunFlag(db, kClearAppointmentConflictFlag, uuid);
}
Status ClearPaymentConflictFlag(Dbtx& db, std::string_view uuid) {
  return RunFlag(db, kClearPaymentConflictFlag, uuid);
}

void AppendSyncConflictFlagStatements(std::vector<StatementInfo>& out) {
  using Text = std::string;
  for (std::string_view flag :
       {kSetPatientConflictFlag, kSetConsultationConflictFlag, kSetAppointmentConflictFlag,
        kSetPaymentConflictFlag, kClearPatientConflictFlag, kClearConsultationConflictFlag,
        kClearAppointmentConflictFlag, kClearPaymentConflictFlag}) {
    out.push_back(Describe<None, Text>(flag, StatementKind::kExec));
  }
}

}  // namespace norvessa::models
