#pragma once

// Reference catalogues compiled into the executable, and the built-in service tables.
// The loaders only read and decode; each call decodes its file again and the caller owns
// the result. They log nothing and may run on any thread at the same time.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::seed {

struct ConditionEntry {
  std::string code;
  std::string label;
  std::string category;
  NV_JSON_FIELDS(ConditionEntry, NV_FIELD("code", code), NV_FIELD("label", label),
                 NV_FIELD("category", category))
};

struct Drug {
  std::string id;
  std::optional<std::string> registration;
  std::optional<std::string> code;
  std::optional<std::string> dci;
  std::string brand;
  std::optional<std::string> form;
  std::optional<std::string> dosage;
  std::optional<std::string> packaging;
  std::optional<std::string> list;  // "I", "II", "narcotic"; absent when on no list
  bool hospital = false;
  bool retail = false;
  std::optional<std::string> kind;
  std::optional<std::string> origin;
  std::optional<std::string> laboratory;
  std::optional<std::string> country;
  std::string status;
  std::optional<std::string> registered_at;
  std::optional<std::string> expires_at;
  std::optional<std::string> withdrawn_at;
  std::optional<std::string> withdrawal_reason;
  std::string search;
  NV_JSON_FIELDS(Drug, NV_FIELD("id", id), NV_FIELD("registration", registration),
                 NV_FIELD("code", code), NV_FIELD("dci", dci), NV_FIELD("brand", brand),
                 NV_FIELD("form", form), NV_FIELD("dosage", dosage),
                 NV_FIELD("packaging", packaging), NV_FIELD("list", list),
                 NV_FIELD("hospital", hospital), NV_FIELD("retail", retail),
                 NV_FIELD("kind", kind), NV_FIELD("origin", origin),
                 NV_FIELD("laboratory", laboratory), NV_FIELD("country", country),
                 NV_FIELD("status", status), NV_FIELD("registeredAt", registered_at),
                 NV_FIELD("expiresAt", expires_at), NV_FIELD("withdrawnAt", withdrawn_at),
                 NV_FIELD("withdrawalReason", withdrawal_reason), NV_FIELD("search", search))
};

struct DrugCatalog {
  std::string source;
  std::string edition;
  std::string generated_at;
  std::map<std::string, std::int64_t> counts;
  std::vector<Drug> drugs;
  NV_JSON_FIELDS(DrugCatalog, NV_FIELD("source", source), NV_FIELD("edition", edition),
                 NV_FIELD("generatedAt", generated_at), NV_FIELD("counts", counts),
                 NV_FIELD("drugs", drugs))
};

struct DrugInteractionSubstanceClass {
  std::string substance;
  std::vector<std::string> classes;
  NV_JSON_FIELDS(DrugInteractionSubstanceClass, NV_FIELD("substance", substance),
                 NV_FIELD("classes", classes))
};

struct DrugInteractionPair {
  std::string a;
  std::string a_kind;  // "substance" or "class"
  std::string b;
  std::string b_kind;
  std::string severity;
  std::string description;
  NV_JSON_FIELDS(DrugInteractionPair, NV_FIELD("a", a), NV_FIELD("aKind", a_kind),
                 NV_FIELD("b", b), NV_FIELD("bKind", b_kind), NV_FIELD("severity", severity),
                 NV_FIELD("description", description))
};

struct LabTestExtendedReferenceRange {
  std::string general;
  std::optional<std::string> male;
  std::optional<std::string> female;
  std::optional<std::string> child;
  NV_JSON_FIELDS(LabTestExtendedReferenceRange, NV_FIELD("general", general),
                 NV_FIELD("male", male), NV_FIELD("female", female), NV_FIELD("child", child))
};

struct LabTestExtendedEntry {
  std::string slug;
  std::string name;
  std::optional<std::string> short_name;
  std::string category;
  std::string specimen;
  std::string result_type;
  std::optional<std::string> unit;
  LabTestExtendedReferenceRange reference_range;
  std::optional<std::string> notes;
  std::optional<double> price;
  bool price_is_estimate = false;
  NV_JSON_FIELDS(LabTestExtendedEntry, NV_FIELD("slug", slug), NV_FIELD("name", name),
                 NV_FIELD("shortName", short_name), NV_FIELD("category", category),
                 NV_FIELD("specimen", specimen), NV_FIELD("resultType", result_type),
                 NV_FIELD("unit", unit), NV_FIELD("referenceRange", reference_range),
                 NV_FIELD("notes", notes), NV_FIELD("price", price),
                 NV_FIELD("priceIsEstimate", price_is_estimate))
};

struct ServicesExtendedEntry {
  std::string uuid;
  std::string name;
  std::string type;
  std::string category;
  std::vector<std::string> specialty_ids;
  double price_min = 0;
  double price_median = 0;
  double price_max = 0;
  std::optional<std::string> loinc_code;
  std::optional<std::string> unit;
  std::optional<std::string> result_type;
  std::optional<std::string> reference_range_general;
  std::optional<bool> reference_range_is_estimate;
  NV_JSON_FIELDS(ServicesExtendedEntry, NV_FIELD("uuid", uuid), NV_FIELD("name", name),
                 NV_FIELD("type", type), NV_FIELD("category", category),
                 NV_FIELD("specialtyIds", specialty_ids), NV_FIELD("priceMin", price_min),
                 NV_FIELD("priceMedian", price_median), NV_FIELD("priceMax", price_max),
                 NV_FIELD("loincCode", loinc_code), NV_FIELD("unit", unit),
                 NV_FIELD("resultType", result_type),
                 NV_FIELD("referenceRangeGeneral", reference_range_general),
                 NV_FIELD("referenceRangeIsEstimate", reference_range_is_estimate))
};

// The embedded file names.
inline constexpr std::string_view kConditionCatalogFile = "conditions_icd10_fr.json";
inline constexpr std::string_view kDrugCatalogFile = "drugs.json";
inline constexpr std::string_view kDrugInteractionClassesFile = "drug_interaction_classes.json";
inline constexpr std::string_view kDrugInteractionSubstanceClassesFile =
    "drug_interaction_substance_classes.json";
inline constexpr std::string_view kDrugInteractionPairsFile = "drug_interaction_pairs.json";
inline constexpr std::string_view kLabTestExtendedFile = "lab_tests_extended.json";
inline constexpr std::string_view kServicesExtendedFile = "services_extended.json";

Result<std::vector<ConditionEntry>> LoadConditionCatalog();
Result<DrugCatalog> LoadDrugCatalog();
Result<std::vector<std::string>> LoadDrugInteractionClasses();
Result<std::vector<DrugInteractionSubstanceClass>> LoadDrugInteractionSubstanceClasses();
Result<std::vector<DrugInteractionPair>> LoadDrugInteractionPairs();
Result<std::vector<LabTestExtendedEntry>> LoadLabTestExtendedCatalog();
Result<std::vector<ServicesExtendedEntry>> LoadServicesExtendedCatalog();

// The decoding half of each loader (steps 2 and 3), over bytes the caller read: the
// loaders call these on the embedded files, and the tests of converted catalogues call
// them on files that were never embedded, so both pass the same checks.
Result<std::vector<ConditionEntry>> DecodeConditionCatalog(std::string_view json);
Result<DrugCatalog> DecodeDrugCatalog(std::string_view json);
Result<std::vector<std::string>> DecodeDrugInteractionClasses(std::string_view json);
Result<std::vector<DrugInteractionSubstanceClass>> DecodeDrugInteractionSubstanceClasses(
    std::string_view json);
Result<std::vector<DrugInteractionPair>> DecodeDrugInteractionPairs(std::string_view json);
Result<std::vector<LabTestExtendedEntry>> DecodeLabTestExtendedCatalog(std::string_view json);
Result<std::vector<ServicesExtendedEntry>> DecodeServicesExtendedCatalog(std::string_view json);

// One row of the built-in default services table.
struct ServiceSeed {
  std::string_view slug;
  std::string_view name;
  std::string_view category;   // "visite", "acte", "autre" or "analyse"
  std::string_view specialty;  // a label of the specialty map
  double price = 0;            // DA

  // The specialty codes the map holds for this row's label; none for a label outside it.
  std::vector<std::string> SpecialtyIds() const;
};

// French specialty label -> specialty codes. Built before first use, read-only afterwards.
const std::map<std::string, std::vector<std::string>, std::less<>>& SpecialtyMap();

// The 60 default services, in table order.
std::span<const ServiceSeed> DefaultServices();

}  // namespace norvessa::seed
