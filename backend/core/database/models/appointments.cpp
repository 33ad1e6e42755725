/*
 * Runs the appointment statements on the connection source held by Queries and describes the same
 * statements for the registry. Each method binds its uuid or parameter struct and reads the result
 * into the row type, while AppendAppointmentStatements repeats that pairing of SQL, row and
 * parameters. A change to one must be made in the other.
 */
#include "core/database/models/appointments.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Appointment> Queries::GetAppointmentByUUID(std::string_view uuid) {
  return QueryOne<Appointment>(*db_, kGetAppointmentByUUID, uuid);
}

// Filters combine, so a visit asked for by uuid is still dropped outside From and To. Limit is
// passed as it is: 0 gives no rows, and a negative one lifts the limit.
Result<std::vector<ListAppointmentsRow>> Queries::ListAppointments(
    const ListAppointmentsParams& params) {
  return QueryMany<ListAppointmentsRow>(*db_, kListAppointments, params);
}

// Walk-ins never count here, as their NULL booked time fails the range; a visit at WindowEnd
// itself is outside.
Result<std::int64_t> Queries::CountAppointmentsInWindow(
    const CountAppointmentsInWindowParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountAppointmentsInWindow, params);
}

Result<std::int64_t> Queries::CountPatientAppointmentsOnDay(
    const CountPatientAppointmentsOnDayParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountPatientAppointmentsOnDay, params);
}

Result<GetAppointmentStatsRow> Queries::GetAppointmentStats(
    const GetAppointmentStatsParams& params) {
  return QueryOne<GetAppointmentStatsRow>(*db_, kGetAppointmentStats, params);
}

Result<Appointment> Queries::UpsertAppointment(const UpsertAppointmentParams& params) {
  return QueryOne<Appointment>(*db_, kUpsertAppointment, params);
}

Result<Appointment> Queries::SetAppointmentStatus(const SetAppointmentStatusParams& params) {
  return QueryOne<Appointment>(*db_, kSetAppointmentStatus, params);
}

// A second delete matches no row, so the first deletion time stays.
Result<Appointment> Queries::SoftDeleteAppointment(std::string_view uuid) {
  return QueryOne<Appointment>(*db_, kSoftDeleteAppointment, uuid);
}

// A lone uuid is described as std::string, though the methods bind a string_view.
void AppendAppointmentStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Appointment, std::string>(kGetAppointmentByUUID, StatementKind::kOne));
  out.push_back(Describe<ListAppointmentsRow, ListAppointmentsParams>(kListAppointments,
                                                                      StatementKind::kMany));
  out.push_back(Describe<std::int64_t, CountAppointmentsInWindowParams>(
      kCountAppointmentsInWindow, StatementKind::kOne));
  out.push_back(Describe<std::int64_t, CountPatientAppointmentsOnDayParams>(
      kCountPatientAppointmentsOnDay, StatementKind::kOne));
  out.push_back(Describe<GetAppointmentStatsRow, GetAppointmentStatsParams>(
      kGetAppointmentStats, StatementKind::kOne));
  out.push_back(Describe<Appointment, UpsertAppointmentParams>(kUpsertAppointment,
                                                               StatementKind::kOne));
  out.push_back(Describe<Appointment, SetAppointmentStatusParams>(kSetAppointmentStatus,
                                                                  StatementKind::kOne));
  out.push_back(
      Describe<Appointment, std::string>(kSoftDeleteAppointment, StatementKind::kOne));
}

}  // namespace norvessa::models
