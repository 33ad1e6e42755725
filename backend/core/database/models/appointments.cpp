#include "core/database/models/appointments.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Appointment> Queries::GetAppointmentByUUID(std::string_view uuid) {
  return QueryOne<Appointment>(*db_, kGetAppointmentByUUID, uuid);
}

void AppendAppointmentStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Appointment, std::string>(kGetAppointmentByUUID, StatementKind::kOne));
}

}  // namespace norvessa::models
