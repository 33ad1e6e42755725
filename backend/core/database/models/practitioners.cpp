#include "core/database/models/practitioners.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<std::int64_t> Queries::CountActivePractitioners() {
  return QueryOne<std::int64_t>(*db_, kCountActivePractitioners);
}

Result<Practitioner> Queries::GetActivePractitioner() {
  return QueryOne<Practitioner>(*db_, kGetActivePractitioner);
}

Result<Practitioner> Queries::GetPractitionerByEmployeeUUID(
    const std::optional<std::string>& employee_uuid) {
  return QueryOne<Practitioner>(*db_, kGetPractitionerByEmployeeUUID, employee_uuid);
}

Result<Practitioner> Queries::SetPractitionerActive(const SetPractitionerActiveParams& params) {
  return QueryOne<Practitioner>(*db_, kSetPractitionerActive, params);
}

Result<std::int64_t> Queries::CountPractitioners() {
  return QueryOne<std::int64_t>(*db_, kCountPractitioners);
}

Result<Practitioner> Queries::GetPractitionerByUUID(std::string_view uuid) {
  return QueryOne<Practitioner>(*db_, kGetPractitionerByUUID, uuid);
}

Result<std::vector<Practitioner>> Queries::ListPractitioners() {
  return QueryMany<Practitioner>(*db_, kListPractitioners);
}

Result<Practitioner> Queries::UpsertPractitioner(const UpsertPractitionerParams& params) {
  return QueryOne<Practitioner>(*db_, kUpsertPractitioner, params);
}

Result<Practitioner> Queries::SoftDeletePractitioner(std::string_view uuid) {
  return QueryOne<Practitioner>(*db_, kSoftDeletePractitioner, uuid);
}

void AppendPractitionerStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<std::int64_t, None>(kCountActivePractitioners, StatementKind::kOne));
  out.push_back(Describe<Practitioner, None>(kGetActivePractitioner, StatementKind::kOne));
  out.push_back(Describe<Practitioner, std::optional<std::string>>(kGetPractitionerByEmployeeUUID,
                                                                   StatementKind::kOne));
  out.push_back(Describe<Practitioner, SetPractitionerActiveParams>(kSetPractitionerActive,
                                                                    StatementKind::kOne));
  out.push_back(Describe<std::int64_t, None>(kCountPractitioners, StatementKind::kOne));
  out.push_back(Describe<Practitioner, std::string>(kGetPractitionerByUUID, StatementKind::kOne));
  out.push_back(Describe<Practitioner, None>(kListPractitioners, StatementKind::kMany));
  out.push_back(
      Describe<Practitioner, UpsertPractitionerParams>(kUpsertPractitioner, StatementKind::kOne));
  out.push_back(Describe<Practitioner, std::string>(kSoftDeletePractitioner, StatementKind::kOne));
}

}  // namespace norvessa::models
