#include "core/database/models/prescriptions.h"

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"

namespace norvessa::models {

Result<Prescription> Queries::CreatePrescription(const CreatePrescriptionParams& params) {
  return QueryOne<Prescription>(*db_, kCreatePrescription, params);
}

Result<PrescriptionItem> Queries::CreatePrescriptionItem(
    const CreatePrescriptionItemParams& params) {
  return QueryOne<PrescriptionItem>(*db_, kCreatePrescriptionItem, params);
}

Status Queries::IncrementPractitionerDrugUsage(const PractitionerDrugPairParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kIncrementPractitionerDrugUsage, params));
  return Ok();
}

Result<std::int64_t> Queries::CountPrescriptionsInYear(
    const CountPrescriptionsInYearParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountPrescriptionsInYear, params);
}

Result<std::vector<ListPrescriptionsRow>> Queries::ListPrescriptions(
    const ListPrescriptionsParams& params) {
  return QueryMany<ListPrescriptionsRow>(*db_, kListPrescriptions, params);
}

Result<std::int64_t> Queries::CountPrescriptions(const CountPrescriptionsParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountPrescriptions, params);
}

Result<GetPrescriptionByUUIDRow> Queries::GetPrescriptionByUUID(std::string_view uuid) {
  return QueryOne<GetPrescriptionByUUIDRow>(*db_, kGetPrescriptionByUUID, uuid);
}

Result<std::vector<PrescriptionItem>> Queries::ListPrescriptionItems(
    std::string_view prescription_uuid) {
  return QueryMany<PrescriptionItem>(*db_, kListPrescriptionItems, prescription_uuid);
}

Result<Prescription> Queries::VoidPrescription(const VoidPrescriptionParams& params) {
  return QueryOne<Prescription>(*db_, kVoidPrescription, params);
}

Result<std::vector<ListFavoriteDrugsRow>> Queries::ListFavoriteDrugs(
    std::string_view practitioner_uuid) {
  return QueryMany<ListFavoriteDrugsRow>(*db_, kListFavoriteDrugs, practitioner_uuid);
}

Result<std::vector<ListMostUsedDrugsRow>> Queries::ListMostUsedDrugs(
    const ListMostUsedDrugsParams& params) {
  return QueryMany<ListMostUsedDrugsRow>(*db_, kListMostUsedDrugs, params);
}

Status Queries::SetPractitionerDrugFavorite(const PractitionerDrugPairParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kSetPractitionerDrugFavorite, params));
  return Ok();
}

Status Queries::UnsetPractitionerDrugFavorite(const PractitionerDrugPairParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kUnsetPractitionerDrugFavorite, params));
  return Ok();
}

Result<std::vector<ListPractitionerDrugFavoritePairsRow>>
Queries::ListPractitionerDrugFavoritePairs() {
  return QueryMany<ListPractitionerDrugFavoritePairsRow>(*db_, kListPractitionerDrugFavoritePairs);
}

Result<std::vector<ListPractitionerDrugUsagePairsRow>> Queries::ListPractitionerDrugUsagePairs() {
  return QueryMany<ListPractitionerDrugUsagePairsRow>(*db_, kListPractitionerDrugUsagePairs);
}

Result<std::vector<LinkedDrugRow>> Queries::ListPractitionerDrugFavoriteDrugs() {
  return QueryMany<LinkedDrugRow>(*db_, kListPractitionerDrugFavoriteDrugs);
}

Result<std::vector<LinkedDrugRow>> Queries::ListPractitionerDrugUsageDrugs() {
  return QueryMany<LinkedDrugRow>(*db_, kListPractitionerDrugUsageDrugs);
}

Status Queries::DeletePractitionerDrugUsageByPair(const PractitionerDrugPairParams& params) {
  NV_RETURN_IF_ERROR(Exec(*db_, kDeletePractitionerDrugUsageByPair, params));
  return Ok();
}

void AppendPrescriptionStatements(std::vector<StatementInfo>& out) {
  using K = StatementKind;
  using S = std::string;
  using Pair = PractitionerDrugPairParams;
  out.push_back(Describe<Prescription, CreatePrescriptionParams>(kCreatePrescription, K::kOne));
  out.push_back(Describe<PrescriptionItem, CreatePrescriptionItemParams>(kCreatePrescriptionItem,
                                                                         K::kOne));
  out.push_back(Describe<None, Pair>(kIncrementPractitionerDrugUsage, K::kExec));
  out.push_back(Describe<std::int64_t, CountPrescriptionsInYearParams>(kCountPrescriptionsInYear,
                                                                       K::kOne));
  out.push_back(
      Describe<ListPrescriptionsRow, ListPrescriptionsParams>(kListPrescriptions, K::kMany));
  out.push_back(Describe<std::int64_t, CountPrescriptionsParams>(kCountPrescriptions, K::kOne));
  out.push_back(Describe<GetPrescriptionByUUIDRow, S>(kGetPrescriptionByUUID, K::kOne));
  out.push_back(Describe<PrescriptionItem, S>(kListPrescriptionItems, K::kMany));
  out.push_back(Describe<Prescription, VoidPrescriptionParams>(kVoidPrescription, K::kOne));
  out.push_back(Describe<ListFavoriteDrugsRow, S>(kListFavoriteDrugs, K::kMany));
  out.push_back(
      Describe<ListMostUsedDrugsRow, ListMostUsedDrugsParams>(kListMostUsedDrugs, K::kMany));
  out.push_back(Describe<None, Pair>(kSetPractitionerDrugFavorite, K::kExec));
  out.push_back(Describe<None, Pair>(kUnsetPractitionerDrugFavorite, K::kExec));
  out.push_back(Describe<ListPractitionerDrugFavoritePairsRow, None>(
      kListPractitionerDrugFavoritePairs, K::kMany));
  out.push_back(Describe<ListPractitionerDrugUsagePairsRow, None>(kListPractitionerDrugUsagePairs,
                                                                  K::kMany));
  out.push_back(Describe<LinkedDrugRow, None>(kListPractitionerDrugFavoriteDrugs, K::kMany));
  out.push_back(Describe<LinkedDrugRow, None>(kListPractitionerDrugUsageDrugs, K::kMany));
  out.push_back(Describe<None, Pair>(kDeletePractitionerDrugUsageByPair, K::kExec));
}

}  // namespace norvessa::models
