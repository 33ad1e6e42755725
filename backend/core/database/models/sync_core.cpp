#include "core/database/models/sync_core.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Patient>> ListPatientsChangedSince(Queries& q, const ChangedSinceParams& p) {
  return QueryMany<Patient>(q.db(), kListPatientsChangedSince, p);
}

Result<std::vector<Appointment>> ListAppointmentsChangedSince(Queries& q,
                                                              const ChangedSinceParams& p) {
  return QueryMany<Appointment>(q.db(), kListAppointmentsChangedSince, p);
}

Result<std::vector<Consultation>> ListConsultationsChangedSince(Queries& q,
                                                                const ChangedSinceParams& p) {
  return QueryMany<Consultation>(q.db(), kListConsultationsChangedSince, p);
}

Result<Patient> ApplySyncedPatient(Queries& q, const ApplySyncedPatientParams& p) {
  return QueryOne<Patient>(q.db(), kApplySyncedPatient, p);
}

Result<Appointment> ApplySyncedAppointment(Queries& q, const ApplySyncedAppointmentParams& p) {
  return QueryOne<Appointment>(q.db(), kApplySyncedAppointment, p);
}

Result<Consultation> ApplySyncedConsultation(Queries& q, const ApplySyncedConsultationParams& p) {
  return QueryOne<Consultation>(q.db(), kApplySyncedConsultation, p);
}

namespace {

Status RunFlag(Queries& q, std::string_view sql, std::string_view uuid) {
  NV_RETURN_IF_ERROR(Exec(q.db(), sql, uuid));
  return Ok();
}

}  // namespace

Status SetPatientConflictFlag(Queries& q, std::string_view uuid) {
  return RunFlag(q, kSetPatientConflictFlag, uuid);
}
Status SetConsultationConflictFlag(Queries& q, std::string_view uuid) {
  return RunFlag(q, kSetConsultationConflictFlag, uuid);
}
Status SetAppointmentConflictFlag(Queries& q, std::string_view uuid) {
  return RunFlag(q, kSetAppointmentConflictFlag, uuid);
}
Status SetPaymentConflictFlag(Queries& q, std::string_view uuid) {
  return RunFlag(q, kSetPaymentConflictFlag, uuid);
}
Status ClearPatientConflictFlag(Queries& q, std::string_view uuid) {
  return RunFlag(q, kClearPatientConflictFlag, uuid);
}
Status ClearConsultationConflictFlag(Queries& q, std::string_view uuid) {
  return RunFlag(q, kClearConsultationConflictFlag, uuid);
}
Status ClearAppointmentConflictFlag(Queries& q, std::string_view uuid) {
  return RunFlag(q, kClearAppointmentConflictFlag, uuid);
}
Status ClearPaymentConflictFlag(Queries& q, std::string_view uuid) {
  return RunFlag(q, kClearPaymentConflictFlag, uuid);
}

void AppendSyncCoreStatements(std::vector<StatementInfo>& out) {
  using Text = std::string;
  out.push_back(Describe<Patient, ChangedSinceParams>(kListPatientsChangedSince,
                                                      StatementKind::kMany));
  out.push_back(Describe<Appointment, ChangedSinceParams>(kListAppointmentsChangedSince,
                                                          StatementKind::kMany));
  out.push_back(Describe<Consultation, ChangedSinceParams>(kListConsultationsChangedSince,
                                                           StatementKind::kMany));
  out.push_back(
      Describe<Patient, ApplySyncedPatientParams>(kApplySyncedPatient, StatementKind::kOne));
  out.push_back(Describe<Appointment, ApplySyncedAppointmentParams>(kApplySyncedAppointment,
                                                                    StatementKind::kOne));
  out.push_back(Describe<Consultation, ApplySyncedConsultationParams>(kApplySyncedConsultation,
                                                                      StatementKind::kOne));
  for (std::string_view flag :
       {kSetPatientConflictFlag, kSetConsultationConflictFlag, kSetAppointmentConflictFlag,
        kSetPaymentConflictFlag, kClearPatientConflictFlag, kClearConsultationConflictFlag,
        kClearAppointmentConflictFlag, kClearPaymentConflictFlag}) {
    out.push_back(Describe<None, Text>(flag, StatementKind::kExec));
  }
}

}  // namespace norvessa::models
