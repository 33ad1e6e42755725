/*
 * Runs the convention statements and those of the covered-service links as Queries methods: each
 * passes the connection behind db_, a SQL constant and its arguments to QueryOne, QueryMany or
 * Exec, in step with the kind on the statement's name line. AppendConventionStatements lists the
 * same constants with their row and parameter types, so a statement whose types change has to
 * change in both places. Replacing a convention's links takes several of these calls, and their
 * order matters.
 */
#include "core/database/models/conventions.h"

#include "core/database/models/convention_services.h"
#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Convention> Queries::GetConventionByUUID(std::string_view uuid) {
  return QueryOne<Convention>(*db_, kGetConventionByUUID, uuid);
}

Result<Convention> Queries::GetConventionByUUIDIncludingDeleted(std::string_view uuid) {
  return QueryOne<Convention>(*db_, kGetConventionByUUIDIncludingDeleted, uuid);
}

Result<Convention> Queries::GetActiveConventionByPayerType(std::string_view payer_type) {
  return QueryOne<Convention>(*db_, kGetActiveConventionByPayerType, payer_type);
}

// An empty list means that the convention covers every service, not that it covers none.
Result<std::vector<std::string>> Queries::ListConventionServiceUuids(
    std::string_view convention_uuid) {
  return QueryMany<std::string>(*db_, kListConventionServiceUuids, convention_uuid);
}

Result<std::vector<Convention>> Queries::ListConventions(std::int64_t active_only) {
  return QueryMany<Convention>(*db_, kListConventions, active_only);
}

// For the uuid of a retired convention the row comes back with DeletedAt still set, and
// GetConventionByUUID goes on missing it.
Result<Convention> Queries::UpsertConvention(const UpsertConventionParams& params) {
  return QueryOne<Convention>(*db_, kUpsertConvention, params);
}

// A second call for the same uuid matches no row, so the first deletion time is kept.
Result<Convention> Queries::SoftDeleteConvention(std::string_view uuid) {
  return QueryOne<Convention>(*db_, kSoftDeleteConvention, uuid);
}

// For a pair that is already linked nothing is written, so params.Uuid then names no row.
Status Queries::CreateConventionServiceLink(const CreateConventionServiceLinkParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kCreateConventionServiceLink, params));
  return Ok();
}

// Has to run before DeleteConventionServiceLinks, which removes the rows these uuids are read
// from.
Result<std::vector<std::string>> Queries::ListConventionServiceUuidsByConvention(
    std::string_view convention_uuid) {
  return QueryMany<std::string>(*db_, kListConventionServiceUuidsByConvention, convention_uuid);
}

// An empty result has two causes: no links at all, or links whose services are all deleted.
// ListConventionServiceUuids tells them apart.
Result<std::vector<Service>> Queries::ListServicesForConvention(
    std::string_view convention_uuid) {
  return QueryMany<Service>(*db_, kListServicesForConvention, convention_uuid);
}

// Removes the rows outright. Until new links are created, the convention reads as one that covers
// every service.
Status Queries::DeleteConventionServiceLinks(std::string_view convention_uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteConventionServiceLinks, convention_uuid));
  return Ok();
}

Status Queries::DeleteConventionServiceLinkByUUID(std::string_view uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteConventionServiceLinkByUUID, uuid));
  return Ok();
}

void AppendConventionStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<Convention, std::string>(kGetConventionByUUID, StatementKind::kOne));
  out.push_back(
      Describe<Convention, std::string>(kGetConventionByUUIDIncludingDeleted, StatementKind::kOne));
  out.push_back(
      Describe<Convention, std::string>(kGetActiveConventionByPayerType, StatementKind::kOne));
  out.push_back(
      Describe<std::string, std::string>(kListConventionServiceUuids, StatementKind::kMany));
  out.push_back(Describe<Convention, std::int64_t>(kListConventions, StatementKind::kMany));
  out.push_back(
      Describe<Convention, UpsertConventionParams>(kUpsertConvention, StatementKind::kOne));
  out.push_back(Describe<Convention, std::string>(kSoftDeleteConvention, StatementKind::kOne));
  out.push_back(Describe<None, CreateConventionServiceLinkParams>(kCreateConventionServiceLink,
                                                                  StatementKind::kExec));
  out.push_back(Describe<std::string, std::string>(kListConventionServiceUuidsByConvention,
                                                   StatementKind::kMany));
  out.push_back(Describe<Service, std::string>(kListServicesForConvention, StatementKind::kMany));
  out.push_back(
      Describe<None, std::string>(kDeleteConventionServiceLinks, StatementKind::kExec));
  out.push_back(
      Describe<None, std::string>(kDeleteConventionServiceLinkByUUID, StatementKind::kExec));
}

}  // namespace norvessa::models
