/*
 * Turns JSON catalogues embedded in the program into typed records, and fails rather than hand
 * back a catalogue with no rows. A Load function finds its file by name through ReadEmbedded and
 * passes the bytes to the matching Decode function, which parses them and counts the rows. The
 * first step that fails ends the call with a message that names the catalogue. No state is kept
 * between calls, so their order does not matter.
 */
#include <string>
#include <utility>

#include "catalogues.h"  // generated: the embedded catalogue files
#include "core/database/seed/seed.h"

namespace norvessa::seed {
namespace {

// Decodes one catalogue and refuses an empty one. `words` names the catalogue in every
// message; `empty_words` is what the empty-list message calls it.
template <class T, class Rows>
Result<T> DecodeCatalog(std::string_view json, std::string_view words,
                        std::string_view empty_words, Rows rows) {
  auto decoded = jsonrec::ParseJson<T>(json);
  if (!decoded) {
    return Fail(Wrap(fmt::format("failed to decode the embedded {}", words), decoded.error()));
  }
  // Counting dereferences the parsed value, so it has to follow the failure check. Valid JSON such
  // as [] parses without error and is caught only here.
  if (rows(*decoded) == 0) {
    return Fail(MakeError(fmt::format("the embedded {} is empty", empty_words)));
  }
  return std::move(*decoded);
}

// For catalogues whose JSON root is an array. A root of another kind, such as {}, fails in the
// parse and never reaches the count.
template <class T>
Result<std::vector<T>> DecodeList(std::string_view json, std::string_view words,
                                  std::string_view empty_words) {
  return DecodeCatalog<std::vector<T>>(json, words, empty_words,
                                       [](const std::vector<T>& v) { return v.size(); });
}

// Returns a view, so the text is not copied here. An unknown name gives a kNotFound error that
// carries both the catalogue's words and the file name.
Result<std::string_view> ReadEmbedded(std::string_view file, std::string_view words) {
  auto data = embedded::catalogues::Find(file);
  if (!data) {
    return Fail(Wrap(fmt::format("failed to read the embedded {}", words),
                     MakeError(fmt::format("no embedded file named \"{}\"", file),
                               ErrorKind::kNotFound)));
  }
  return *data;
}

// The tests compare the decode and empty messages literally, so a change of wording here must be
// made there too.
constexpr std::string_view kConditionWords = "CIM-10-FR condition catalogue";
constexpr std::string_view kDrugWords = "drug catalogue";
constexpr std::string_view kClassWords = "ANSM class list";
constexpr std::string_view kSubstanceWords = "ANSM substance list";
constexpr std::string_view kPairWords = "ANSM interaction pairs";
constexpr std::string_view kLabTestWords = "extended lab test catalogue";
constexpr std::string_view kServicesWords = "extended services catalogue";

}  // namespace

Result<std::vector<ConditionEntry>> DecodeConditionCatalog(std::string_view json) {
  return DecodeList<ConditionEntry>(json, kConditionWords, kConditionWords);
}

Result<DrugCatalog> DecodeDrugCatalog(std::string_view json) {
  // The root is an object, so only its drugs list is counted: {} is refused as empty because a
  // missing list stays empty.
  return DecodeCatalog<DrugCatalog>(json, kDrugWords, kDrugWords,
                                    [](const DrugCatalog& c) { return c.drugs.size(); });
}

Result<std::vector<std::string>> DecodeDrugInteractionClasses(std::string_view json) {
  return DecodeList<std::string>(json, kClassWords, kClassWords);
}

Result<std::vector<DrugInteractionSubstanceClass>> DecodeDrugInteractionSubstanceClasses(
    std::string_view json) {
  return DecodeList<DrugInteractionSubstanceClass>(json, kSubstanceWords, kSubstanceWords);
}

Result<std::vector<DrugInteractionPair>> DecodeDrugInteractionPairs(std::string_view json) {
  // The empty message needs a singular noun, hence the added "list"; a parse failure still says
  // "ANSM interaction pairs".
  return DecodeList<DrugInteractionPair>(json, kPairWords, "ANSM interaction pairs list");
}

Result<std::vector<LabTestExtendedEntry>> DecodeLabTestExtendedCatalog(std::string_view json) {
  return DecodeList<LabTestExtendedEntry>(json, kLabTestWords, kLabTestWords);
}

Result<std::vector<ServicesExtendedEntry>> DecodeServicesExtendedCatalog(std::string_view json) {
  return DecodeList<ServicesExtendedEntry>(json, kServicesWords, kServicesWords);
}

Result<std::vector<ConditionEntry>> LoadConditionCatalog() {
  // A failed lookup returns from this line, so the decoder only runs on a file that was found. The
  // other loaders work the same way.
  NV_ASSIGN_OR_RETURN(auto data, ReadEmbedded(kConditionCatalogFile, kConditionWords));
  return DecodeConditionCatalog(data);
}

Result<DrugCatalog> LoadDrugCatalog() {
  NV_ASSIGN_OR_RETURN(auto data, ReadEmbedded(kDrugCatalogFile, kDrugWords));
  return DecodeDrugCatalog(data);
}

Result<std::vector<std::string>> LoadDrugInteractionClasses() {
  NV_ASSIGN_OR_RETURN(auto data, ReadEmbedded(kDrugInteractionClassesFile, kClassWords));
  return DecodeDrugInteractionClasses(data);
}

Result<std::vector<DrugInteractionSubstanceClass>> LoadDrugInteractionSubstanceClasses() {
  NV_ASSIGN_OR_RETURN(auto data,
                      ReadEmbedded(kDrugInteractionSubstanceClassesFile, kSubstanceWords));
  return DecodeDrugInteractionSubstanceClasses(data);
}

Result<std::vector<DrugInteractionPair>> LoadDrugInteractionPairs() {
  NV_ASSIGN_OR_RETURN(auto data, ReadEmbedded(kDrugInteractionPairsFile, kPairWords));
  return DecodeDrugInteractionPairs(data);
}

Result<std::vector<LabTestExtendedEntry>> LoadLabTestExtendedCatalog() {
  NV_ASSIGN_OR_RETURN(auto data, ReadEmbedded(kLabTestExtendedFile, kLabTestWords));
  return DecodeLabTestExtendedCatalog(data);
}

Result<std::vector<ServicesExtendedEntry>> LoadServicesExtendedCatalog() {
  NV_ASSIGN_OR_RETURN(auto data, ReadEmbedded(kServicesExtendedFile, kServicesWords));
  return DecodeServicesExtendedCatalog(data);
}

}  // namespace norvessa::seed
