/*
 * Runs the fixed SQL texts of drugs.h on the shared db_ handle and hands back typed rows or a
 * plain status. The query methods are thin: a template argument names the row type, an SQL
 * constant picks the statement, and the arguments fill its placeholders, so filtering, conflict
 * handling and soft deletion are all decided in the SQL. AppendDrugStatements describes the same
 * statements as data, pairing each text with its row type, parameter type and kind. A query whose
 * types or kind change therefore has to be updated in both places.
 */
#include "core/database/models/drugs.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

// Sorting puts the name rank first: with Search "dol", a search text starting with "dol" ranks 0
// and one holding "paradol" further in ranks 1. Ties go by status (active, not_renewed, the rest),
// then hand-kept rows first, then brand and dosage.
Result<std::vector<ListDrugsRow>> Queries::ListDrugs(const ListDrugsParams& params) {
  return QueryMany<ListDrugsRow>(*db_, kListDrugs, params);
}

// There is no uuid filter here, so the count equals the unpaged length of ListDrugs only when that
// call leaves Uuid empty and its other filters agree.
Result<std::int64_t> Queries::CountDrugs(const CountDrugsParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountDrugs, params);
}

Result<GetDrugStatsRow> Queries::GetDrugStats() {
  return QueryOne<GetDrugStatsRow>(*db_, kGetDrugStats);
}

// Soft-deleted drugs are found too; check DeletedAt where only live ones will do.
Result<Drug> Queries::GetDrugByUuid(std::string_view uuid) {
  return QueryOne<Drug>(*db_, kGetDrugByUuid, uuid);
}

Result<Drug> Queries::GetDrugByCatalogID(const std::optional<std::string>& catalog_id) {
  // In SQL "catalog_id = NULL" is not true for any row, so an absent id matches nothing instead of
  // picking some drug that has no catalogue identity.
  if (!catalog_id) return QueryOne<Drug>(*db_, kGetDrugByCatalogID, std::nullopt);
  return QueryOne<Drug>(*db_, kGetDrugByCatalogID, *catalog_id);
}

Result<Drug> Queries::UpsertDrug(const UpsertDrugParams& params) {
  return QueryOne<Drug>(*db_, kUpsertDrug, params);
}

// The conflict key is catalog_id, not uuid: an entry already stored keeps its old uuid and the one
// in params is dropped. Skipping a hand-kept row is no SQL error, and the bare Ok() does not tell
// the caller which case occurred.
Status Queries::ImportCatalogDrug(const ImportCatalogDrugParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kImportCatalogDrug, params));
  return Ok();
}

// Returns the row as it stands after the update, with DeletedAt set. A second call for the same
// uuid matches no row.
Result<Drug> Queries::SoftDeleteDrug(std::string_view uuid) {
  return QueryOne<Drug>(*db_, kSoftDeleteDrug, uuid);
}

Result<std::vector<DrugInteractionClass>> Queries::ListDrugInteractionClasses() {
  return QueryMany<DrugInteractionClass>(*db_, kListDrugInteractionClasses);
}

Result<DrugInteractionClass> Queries::GetDrugInteractionClassByName(std::string_view name) {
  return QueryOne<DrugInteractionClass>(*db_, kGetDrugInteractionClassByName, name);
}

Result<DrugInteractionClass> Queries::GetDrugInteractionClassByUuid(std::string_view uuid) {
  return QueryOne<DrugInteractionClass>(*db_, kGetDrugInteractionClassByUuid, uuid);
}

// Go on with the Uuid of the returned row, not the one passed in, since they differ when the name
// already existed.
Result<DrugInteractionClass> Queries::UpsertDrugInteractionClassByName(
    const UpsertDrugInteractionClassByNameParams& params) {
  return QueryOne<DrugInteractionClass>(*db_, kUpsertDrugInteractionClassByName, params);
}

Result<std::int64_t> Queries::CountDrugInteractionClassMembers() {
  return QueryOne<std::int64_t>(*db_, kCountDrugInteractionClassMembers);
}

Result<std::vector<ListDrugsForInteractionTaggingRow>> Queries::ListDrugsForInteractionTagging() {
  return QueryMany<ListDrugsForInteractionTaggingRow>(*db_, kListDrugsForInteractionTagging);
}

// Adding a membership twice is harmless: the second insert does nothing.
Status Queries::CreateDrugInteractionClassMember(
    const CreateDrugInteractionClassMemberParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kCreateDrugInteractionClassMember, params));
  return Ok();
}

// To replace a drug's classes, call this before creating the new memberships, because creating
// alone only adds to the old ones.
Status Queries::DeleteDrugInteractionClassMembersForDrug(std::string_view drug_uuid) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeleteDrugInteractionClassMembersForDrug, drug_uuid));
  return Ok();
}

Result<std::int64_t> Queries::CountDrugInteractionPairs() {
  return QueryOne<std::int64_t>(*db_, kCountDrugInteractionPairs);
}

Status Queries::CreateDrugInteractionPair(const CreateDrugInteractionPairParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kCreateDrugInteractionPair, params));
  return Ok();
}

Result<std::vector<ListAllDrugInteractionPairsRow>> Queries::ListAllDrugInteractionPairs() {
  return QueryMany<ListAllDrugInteractionPairsRow>(*db_, kListAllDrugInteractionPairs);
}

Result<std::vector<ListAllDrugInteractionPairsRow>> Queries::ListDrugInteractionPairsTouching(
    const ListDrugInteractionPairsTouchingParams& params) {
  return QueryMany<ListAllDrugInteractionPairsRow>(*db_, kListDrugInteractionPairsTouching, params);
}

// The inner optional is there because dci may be NULL on a drug that does exist.
Result<std::optional<std::string>> Queries::GetDrugDCIByUUID(std::string_view drug_uuid) {
  return QueryOne<std::optional<std::string>>(*db_, kGetDrugDCIByUUID, drug_uuid);
}

Result<std::vector<std::string>> Queries::ListInteractionClassUUIDsForDrug(
    std::string_view drug_uuid) {
  return QueryMany<std::string>(*db_, kListInteractionClassUUIDsForDrug, drug_uuid);
}

// Adds to the end of out and keeps what it already holds. The entries follow the order of the
// methods above, and each kind repeats the tag in its SQL text: kMany for ":many", kOne for
// ":one", kExec for ":exec".
void AppendDrugStatements(std::vector<StatementInfo>& out) {
  out.push_back(Describe<ListDrugsRow, ListDrugsParams>(kListDrugs, StatementKind::kMany));
  out.push_back(Describe<std::int64_t, CountDrugsParams>(kCountDrugs, StatementKind::kOne));
  out.push_back(Describe<GetDrugStatsRow, None>(kGetDrugStats, StatementKind::kOne));
  out.push_back(Describe<Drug, std::string>(kGetDrugByUuid, StatementKind::kOne));
  out.push_back(Describe<Drug, std::string>(kGetDrugByCatalogID, StatementKind::kOne));
  out.push_back(Describe<Drug, UpsertDrugParams>(kUpsertDrug, StatementKind::kOne));
  out.push_back(
      Describe<None, ImportCatalogDrugParams>(kImportCatalogDrug, StatementKind::kExec));
  // Although it is an UPDATE, it is kOne and not kExec, because its RETURNING clause yields the
  // drug.
  out.push_back(Describe<Drug, std::string>(kSoftDeleteDrug, StatementKind::kOne));
  out.push_back(Describe<DrugInteractionClass, None>(kListDrugInteractionClasses,
                                                     StatementKind::kMany));
  out.push_back(Describe<DrugInteractionClass, std::string>(kGetDrugInteractionClassByName,
                                                            StatementKind::kOne));
  out.push_back(Describe<DrugInteractionClass, std::string>(kGetDrugInteractionClassByUuid,
                                                            StatementKind::kOne));
  out.push_back(Describe<DrugInteractionClass, UpsertDrugInteractionClassByNameParams>(
      kUpsertDrugInteractionClassByName, StatementKind::kOne));
  out.push_back(
      Describe<std::int64_t, None>(kCountDrugInteractionClassMembers, StatementKind::kOne));
  out.push_back(Describe<ListDrugsForInteractionTaggingRow, None>(
      kListDrugsForInteractionTagging, StatementKind::kMany));
  out.push_back(Describe<None, CreateDrugInteractionClassMemberParams>(
      kCreateDrugInteractionClassMember, StatementKind::kExec));
  out.push_back(Describe<None, std::string>(kDeleteDrugInteractionClassMembersForDrug,
                                            StatementKind::kExec));
  out.push_back(Describe<std::int64_t, None>(kCountDrugInteractionPairs, StatementKind::kOne));
  out.push_back(Describe<None, CreateDrugInteractionPairParams>(kCreateDrugInteractionPair,
                                                                StatementKind::kExec));
  out.push_back(Describe<ListAllDrugInteractionPairsRow, None>(kListAllDrugInteractionPairs,
                                                               StatementKind::kMany));
  out.push_back(Describe<ListAllDrugInteractionPairsRow, ListDrugInteractionPairsTouchingParams>(
      kListDrugInteractionPairsTouching, StatementKind::kMany));
  out.push_back(Describe<std::string, std::string>(kGetDrugDCIByUUID, StatementKind::kOne));
  out.push_back(Describe<std::string, std::string>(kListInteractionClassUUIDsForDrug,
                                                   StatementKind::kMany));
}

}  // namespace norvessa::models
