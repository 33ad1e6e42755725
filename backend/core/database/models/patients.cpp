#include "core/database/models/patients.h"

#include <algorithm>

#include "core/database/models/queries.h"
#include "core/database/models/registry.h"
#include "core/text/fold.h"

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

Result<std::vector<SearchPatientsRow>> Queries::SearchPatients(
    const SearchPatientsParams& params) {
  return QueryMany<SearchPatientsRow>(*db_, kSearchPatients, params);
}

Result<std::int64_t> Queries::CountSearchedPatients(const CountSearchedPatientsParams& params) {
  return QueryOne<std::int64_t>(*db_, kCountSearchedPatients, params);
}

Result<CountIndexedPatientsRow> Queries::CountIndexedPatients(
    const CountSearchedPatientsParams& params) {
  return QueryOne<CountIndexedPatientsRow>(*db_, kCountIndexedPatients, params);
}

namespace {

void AppendPhrase(std::string& match, std::string_view word) {
  // A quoted phrase takes every character as text; a quote is written twice.
  match.push_back('"');
  for (char c : word) {
    if (c == '"') match.push_back('"');
    match.push_back(c);
  }
  match.push_back('"');
}

}  // namespace

bool IsIndexedSearchWord(std::string_view word) {
  // A shorter word has no run of three to look up.
  constexpr std::size_t kIndexedLength = 3;
  std::size_t code_points = 0;
  for (unsigned char c : word) code_points += (c & 0xC0) != 0x80;
  return code_points >= kIndexedLength;
}

std::string PatientSearchMatch(const std::vector<std::string>& words) {
  std::string match;
  for (const auto& word : words) {
    if (!IsIndexedSearchWord(word)) continue;
    if (!match.empty()) match.push_back(' ');
    AppendPhrase(match, word);
  }
  return match;
}


PatientListSearch PatientListSearchOf(std::string_view search) {
  PatientListSearch out;
  if (search.find_first_of("%_") != std::string_view::npos) return out;
  const std::string folded = text::FoldName(search);
  std::string_view rest = folded;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    // A name holds the word as it is written; a phone holds a phone word's digits alone.
    std::vector<std::string> forms{std::string(word)};
    if (text::IsPhoneWord(word)) {
      std::string digits = text::Digits(word);
      if (digits != word) forms.push_back(std::move(digits));
    } else {
      out.Phones = 1;
    }
    if (!std::all_of(forms.begin(), forms.end(), IsIndexedSearchWord)) continue;
    if (!out.Match.empty()) out.Match += " AND ";
    if (forms.size() > 1) out.Match.push_back('(');
    for (std::size_t i = 0; i < forms.size(); ++i) {
      if (i > 0) out.Match += " OR ";
      AppendPhrase(out.Match, forms[i]);
    }
    if (forms.size() > 1) out.Match.push_back(')');
  }
  if (out.Match.empty()) out.Phones = 0;
  return out;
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

Result<std::vector<Patient>> Queries::FindPatientsByIndexedLastName(
    const FindPatientsByIndexedLastNameParams& params) {
  return QueryMany<Patient>(*db_, kFindPatientsByIndexedLastName, params);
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
  out.push_back(
      Describe<SearchPatientsRow, SearchPatientsParams>(kSearchPatients, StatementKind::kMany));
  out.push_back(Describe<std::int64_t, CountSearchedPatientsParams>(kCountSearchedPatients,
                                                                    StatementKind::kOne));
  out.push_back(Describe<CountIndexedPatientsRow, CountSearchedPatientsParams>(
      kCountIndexedPatients, StatementKind::kOne));
  out.push_back(Describe<GetPatientStatsRow, None>(kGetPatientStats, StatementKind::kOne));
  out.push_back(Describe<Patient, NullText>(kFindPatientsByDateOfBirth, StatementKind::kMany));
  out.push_back(Describe<Patient, NullText>(kFindPatientsByLastName, StatementKind::kMany));
  out.push_back(Describe<Patient, FindPatientsByIndexedLastNameParams>(
      kFindPatientsByIndexedLastName, StatementKind::kMany));
  out.push_back(Describe<Patient, NullText>(kFindPatientsByNationalID, StatementKind::kMany));
  out.push_back(Describe<Patient, NullText>(kFindPatientsByPhoneNumber, StatementKind::kMany));
  out.push_back(Describe<Patient, SetPatientActiveParams>(kSetPatientActive, StatementKind::kOne));
  out.push_back(Describe<Patient, Text>(kSoftDeletePatient, StatementKind::kOne));
}

}  // namespace norvessa::models
