#include "core/database/models/lab_requests.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<LabRequest> Queries::CreateLabRequest(const CreateLabRequestParams& params) {
  return QueryOne<LabRequest>(*db_, kCreateLabRequest, params);
}

Result<LabRequestItem> Queries::CreateLabRequestItem(const CreateLabRequestItemParams& params) {
  return QueryOne<LabRequestItem>(*db_, kCreateLabRequestItem, params);
}

Result<std::int64_t> Queries::CountLabRequestsInYear(const CountLabRequestsInYearParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountLabRequestsInYear, params);
}

Result<LabRequest> Queries::FindActiveLabRequestForAppointment(
    const std::optional<std::string>& appointment_uuid) {
  return QueryOne<LabRequest>(*db_, kFindActiveLabRequestForAppointment, appointment_uuid);
}

Result<GetLabRequestByUUIDRow> Queries::GetLabRequestByUUID(std::string_view uuid) {
  return QueryOne<GetLabRequestByUUIDRow>(*db_, kGetLabRequestByUUID, uuid);
}

Result<LabRequestItem> Queries::GetLabRequestItemByUUID(std::string_view uuid) {
  return QueryOne<LabRequestItem>(*db_, kGetLabRequestItemByUUID, uuid);
}

Result<std::vector<LabRequestItem>> Queries::ListLabRequestItems(std::string_view request_uuid) {
  return QueryMany<LabRequestItem>(*db_, kListLabRequestItems, request_uuid);
}

Result<std::vector<LabRequestItem>> Queries::ListLabRequestItemsForAppointment(
    const std::optional<std::string>& appointment_uuid) {
  return QueryMany<LabRequestItem>(*db_, kListLabRequestItemsForAppointment, appointment_uuid);
}

Result<std::vector<ListLabRequestsRow>> Queries::ListLabRequests(
    const ListLabRequestsParams& params) {
  return QueryMany<ListLabRequestsRow>(*db_, kListLabRequests, params);
}

Result<std::int64_t> Queries::CountLabRequests(const CountLabRequestsParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountLabRequests, params);
}

Result<std::vector<ListLabResultsRow>> Queries::ListLabResults(const ListLabResultsParams& params) {
  return QueryMany<ListLabResultsRow>(*db_, kListLabResults, params);
}

Result<std::int64_t> Queries::CountLabResults(const CountLabResultsParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountLabResults, params);
}

Result<LabRequestItem> Queries::UpdateLabRequestItemResult(
    const UpdateLabRequestItemResultParams& params) {
  return QueryOne<LabRequestItem>(*db_, kUpdateLabRequestItemResult, params);
}

Result<LabRequest> Queries::VoidLabRequest(const VoidLabRequestParams& params) {
  return QueryOne<LabRequest>(*db_, kVoidLabRequest, params);
}

void AppendLabRequestStatements(std::vector<StatementInfo>& out) {
  using K = StatementKind;
  using S = std::string;
  using I = std::int64_t;
  out.push_back(Describe<LabRequest, CreateLabRequestParams>(kCreateLabRequest, K::kOne));
  out.push_back(
      Describe<LabRequestItem, CreateLabRequestItemParams>(kCreateLabRequestItem, K::kOne));
  out.push_back(Describe<I, CountLabRequestsInYearParams>(kCountLabRequestsInYear, K::kOne));
  out.push_back(Describe<LabRequest, S>(kFindActiveLabRequestForAppointment, K::kOne));
  out.push_back(Describe<GetLabRequestByUUIDRow, S>(kGetLabRequestByUUID, K::kOne));
  out.push_back(Describe<LabRequestItem, S>(kGetLabRequestItemByUUID, K::kOne));
  out.push_back(Describe<LabRequestItem, S>(kListLabRequestItems, K::kMany));
  out.push_back(Describe<LabRequestItem, S>(kListLabRequestItemsForAppointment, K::kMany));
  out.push_back(Describe<ListLabRequestsRow, ListLabRequestsParams>(kListLabRequests, K::kMany));
  out.push_back(Describe<I, CountLabRequestsParams>(kCountLabRequests, K::kOne));
  out.push_back(Describe<ListLabResultsRow, ListLabResultsParams>(kListLabResults, K::kMany));
  out.push_back(Describe<I, CountLabResultsParams>(kCountLabResults, K::kOne));
  out.push_back(Describe<LabRequestItem, UpdateLabRequestItemResultParams>(
      kUpdateLabRequestItemResult, K::kOne));
  out.push_back(Describe<LabRequest, VoidLabRequestParams>(kVoidLabRequest, K::kOne));
}

}  // namespace norvessa::models
