#include "core/database/models/sync_conflicts.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<SyncConflict> CreateSyncConflict(Dbtx& db, const CreateSyncConflictParams& params) {
  return QueryOne<SyncConflict>(db, kCreateSyncConflict, params);
}

Result<bool> OpenSyncConflictExists(Dbtx& db, const OpenSyncConflictExistsParams& params) {
  NV_ASSIGN_OR_RETURN(std::int64_t found,
                      QueryOne<std::int64_t>(db, kOpenSyncConflictExists, params));
  return found != 0;
}

Result<SyncConflict> GetSyncConflictByUuid(Dbtx& db, std::string_view uuid) {
  return QueryOne<SyncConflict>(db, kGetSyncConflictByUuid, uuid);
}

Result<std::vector<SyncConflict>> ListUnresolvedSyncConflicts(
    Dbtx& db, const ListUnresolvedSyncConflictsParams& params) {
  return QueryMany<SyncConflict>(db, kListUnresolvedSyncConflicts, params);
}

Result<std::vector<SyncConflict>> ListUnresolvedConsultationConflictsForPatient(
    Dbtx& db, std::string_view patient_uuid) {
  return QueryMany<SyncConflict>(db, kListUnresolvedConsultationConflictsForPatient, patient_uuid);
}

Result<std::vector<SyncConflict>> ListUnresolvedPaymentTransactionConflictsForPayment(
    Dbtx& db, std::string_view payment_uuid) {
  return QueryMany<SyncConflict>(db, kListUnresolvedPaymentTransactionConflictsForPayment,
                                 payment_uuid);
}

Result<std::vector<ListAllUnresolvedPatientConflictsRow>> ListAllUnresolvedPatientConflicts(
    Dbtx& db) {
  return QueryMany<ListAllUnresolvedPatientConflictsRow>(db, kListAllUnresolvedPatientConflicts);
}

Result<std::vector<ListAllUnresolvedConsultationConflictsRow>>
ListAllUnresolvedConsultationConflicts(Dbtx& db) {
  return QueryMany<ListAllUnresolvedConsultationConflictsRow>(
      db, kListAllUnresolvedConsultationConflicts);
}

Result<std::vector<ListAllUnresolvedAppointmentConflictsRow>>
ListAllUnresolvedAppointmentConflicts(Dbtx& db) {
  return QueryMany<ListAllUnresolvedAppointmentConflictsRow>(
      db, kListAllUnresolvedAppointmentConflicts);
}

Result<std::vector<ListAllUnresolvedPaymentConflictsRow>> ListAllUnresolvedPaymentConflicts(
    Dbtx& db) {
  return QueryMany<ListAllUnresolvedPaymentConflictsRow>(db, kListAllUnresolvedPaymentConflicts);
}

Status MarkSyncConflictResolved(Dbtx& db, const MarkSyncConflictResolvedParams& params) {
  NV_RETURN_IF_ERROR(Exec(db, kMarkSyncConflictResolved, params));
  return Ok();
}

Result<std::int64_t> CountUnresolvedConflictsForPatient(Dbtx& db, std::string_view patient_uuid) {
  return QueryOne<std::int64_t>(db, kCountUnresolvedConflictsForPatient, patient_uuid);
}

Result<std::int64_t> CountUnresolvedConflictsForPayment(Dbtx& db, std::string_view payment_uuid) {
  return QueryOne<std::int64_t>(db, kCountUnresolvedConflictsForPayment, payment_uuid);
}

Result<std::string> GetConsultationPatientUuid(Dbtx& db, std::string_view consultation_uuid) {
  return QueryOne<std::string>(db, kGetConsultationPatientUuid, consultation_uuid);
}

Result<std::string> GetPaymentUuidForTransaction(Dbtx& db, std::string_view transaction_uuid) {
  return QueryOne<std::string>(db, kGetPaymentUuidForTransaction, transaction_uuid);
}

void AppendSyncConflictStatements(std::vector<StatementInfo>& out) {
  out.push_back(
      Describe<SyncConflict, CreateSyncConflictParams>(kCreateSyncConflict, StatementKind::kOne));
  out.push_back(Describe<std::int64_t, OpenSyncConflictExistsParams>(kOpenSyncConflictExists,
                                                                     StatementKind::kOne));
  out.push_back(Describe<SyncConflict, std::string>(kGetSyncConflictByUuid, StatementKind::kOne));
  out.push_back(Describe<SyncConflict, ListUnresolvedSyncConflictsParams>(
      kListUnresolvedSyncConflicts, StatementKind::kMany));
  out.push_back(Describe<SyncConflict, std::string>(kListUnresolvedConsultationConflictsForPatient,
                                                    StatementKind::kMany));
  out.push_back(Describe<SyncConflict, std::string>(
      kListUnresolvedPaymentTransactionConflictsForPayment, StatementKind::kMany));
  out.push_back(Describe<ListAllUnresolvedPatientConflictsRow, None>(
      kListAllUnresolvedPatientConflicts, StatementKind::kMany));
  for (std::string_view sql :
       {kListAllUnresolvedConsultationConflicts, kListAllUnresolvedAppointmentConflicts,
        kListAllUnresolvedPaymentConflicts}) {
    out.push_back(Describe<ListAllUnresolvedDatedConflictsRow, None>(sql, StatementKind::kMany));
  }
  out.push_back(Describe<None, MarkSyncConflictResolvedParams>(kMarkSyncConflictResolved,
                                                               StatementKind::kExec));
  out.push_back(Describe<std::int64_t, std::string>(kCountUnresolvedConflictsForPatient,
                                                    StatementKind::kOne));
  out.push_back(Describe<std::int64_t, std::string>(kCountUnresolvedConflictsForPayment,
                                                    StatementKind::kOne));
  out.push_back(
      Describe<std::string, std::string>(kGetConsultationPatientUuid, StatementKind::kOne));
  out.push_back(
      Describe<std::string, std::string>(kGetPaymentUuidForTransaction, StatementKind::kOne));
}

}  // namespace norvessa::models
