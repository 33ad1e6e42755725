#include "core/database/models/sync_kinds/appointments.h"

#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::vector<Appointment>> ListAppointmentsChangedSince(Dbtx& db,
                                                              const ChangedSinceParams& params) {
  return QueryMany<Appointment>(db, kListAppointmentsChangedSince, params);
}

Result<Appointment> GetAppointmentForSync(Dbtx& db, std::string_view uuid) {
  return QueryOne<Appointment>(db, kGetAppointmentForSync, uuid);
}

Result<Appointment> ApplySyncedAppointment(Dbtx& db, const ApplySyncedAppointmentParams& params) {
  return QueryOne<Appointment>(db, kApplySyncedAppointment, params);
}

void AppendSyncAppointmentStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Appointment, ChangedSinceParams>(kListAppointmentsChangedSince,
                                                          StatementKind::kMany));
  out.push_back(Describe<Appointment, std::string>(kGetAppointmentForSync, StatementKind::kOne));
  out.push_back(Describe<Appointment, ApplySyncedAppointmentParams>(kApplySyncedAppointment,
                                                                    StatementKind::kOne));
}

}  // namespace norvessa::models
