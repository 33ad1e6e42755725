#include "core/database/models/patients.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Patient> Queries::UpsertPatient(const UpsertPatientParams& params) {
  return QueryOne<Patient>(*db_, kUpsertPatient, params);
}

Result<Patient> Queries::GetPatientByUUID(std::string_view uuid) {
  return QueryOne<Patient>(*db_, kGetPatientByUUID, uuid);
}

Result<std::vector<ListPatientsRow>> Queries::ListPatients(const ListPatientsParams& params) {
  return QueryMany<ListPatientsRow>(*db_, kListPatients, params);
}

Result<std::int64_t> Queries::CountPatients(std::string_view search) {
  return QueryOne<std::int64_t>(*db_, kCountPatients, search);
}

Result<GetPatientStatsRow> Queries::GetPatientStats() {
  return QueryOne<GetPatientStatsRow>(*db_, kGetPatientStats);
}

Result<std::vector<Patient>> Queries::FindPatientsByDateOfBirth(
    const std::optional<std::string>& date_of_birth) {
  return QueryMany<Patient>(*db_, kFindPatientsByDateOfBirth, date_of_birth);
}

Result<std::vector<Patient>> Queries::FindPatientsByLastName(
    const std::optional<std::string>& last_name) {
  return QueryMany<Patient>(*db_, kFindPatientsByLastName, last_name);
}

Result<std::vector<Patient>> Queries::FindPatientsByNationalID(
    const std::optional<std::string>& national_id) {
  return QueryMany<Patient>(*db_, kFindPatientsByNationalID, national_id);
}

Result<std::vector<Patient>> Queries::FindPatientsByPhoneNumber(
    const std::optional<std::string>& phone_number) {
  return QueryMany<Patient>(*db_, kFindPatientsByPhoneNumber, phone_number);
}

Result<Patient> Queries::SetPatientActive(const SetPatientActiveParams& params) {
  return QueryOne<Patient>(*db_, kSetPatientActive, params);
}

Result<Patient> Queries::SoftDeletePatient(std::string_view uuid) {
  return QueryOne<Patient>(*db_, kSoftDeletePatient, uuid);
}

void AppendPatientStatements(std::vector<StatementInfo>& out) {
  using Text = std::string;
  using NullText = std::optional<std::string>;
  out.push_back(Describe<Patient, UpsertPatientParams>(kUpsertPatient, StatementKind::kOne));
  out.push_back(Describe<Patient, Text>(kGetPatientByUUID, StatementKind::kOne));
  out.push_back(Describe<ListPatientsRow, ListPatientsParams>(kListPatients, StatementKind::kMany));
  out.push_back(Describe<std::int64_t, Text>(kCountPatients, StatementKind::kOne));
  out.push_back(Describe<GetPatientStatsRow, None>(kGetPatientStats, StatementKind::kOne));
  out.push_back(Describe<Patient, NullText>(kFindPatientsByDateOfBirth, StatementKind::kMany));
  out.push_back(Describe<Patient, NullText>(kFindPatientsByLastName, StatementKind::kMany));
  out.push_back(Describe<Patient, NullText>(kFindPatientsByNationalID, StatementKind::kMany));
  out.push_back(Describe<Patient, NullText>(kFindPatientsByPhoneNumber, StatementKind::kMany));
  out.push_back(Describe<Patient, SetPatientActiveParams>(kSetPatientActive, StatementKind::kOne));
  out.push_back(Describe<Patient, Text>(kSoftDeletePatient, StatementKind::kOne));
}

}  // namespace norvessa::models
