/*
 * Holds the rule table a service save is validated against and the membership tests for three
 * fixed lists of words. The table is built once and handed out by reference, while the tests are
 * exact, case-sensitive searches over constexpr arrays. The category is trimmed and lower-cased
 * for its check in the table, so NormalizeListedValues applies the same two transformers to the
 * request itself.
 */
#include "routes/services/validations.h"

#include <algorithm>
#include <array>
#include <string>

namespace norvessa::routes::services {

namespace {

using validator::IsIn;
using validator::IsNotEmpty;
using validator::IsNumber;
using validator::IsUUID;
using validator::MaxLength;
using validator::Rules;
using validator::ToLower;
using validator::Trim;

// The category rule in UpsertServiceRules spells out these five values again, so a change here
// must be made there too.
constexpr std::array<std::string_view, 5> kCategories = {"visite", "analyse", "acte", "imagerie",
                                                         "autre"};

// The size is written out: a thirtieth entry does not compile until it is raised, and removing an
// entry without lowering it leaves an empty view that would match "".
constexpr std::array<std::string_view, 29> kLabPanels = {
    "hematologie",          "hemostase",          "fer_anemies",
    "fonction_renale",      "bilan_glucidique",   "bilan_lipidique",
    "bilan_hepatique",      "ionogramme",         "phosphocalcique",
    "inflammation",         "enzymes_cardio",     "thyroide",
    "surrenalien",          "fertilite_hormones", "marqueurs_tumoraux",
    "serologies_infectieuses", "helicobacter_pylori", "bilan_urinaire",
    "bilan_digestif",       "immunologie",        "endocrinologie",
    "genetique",            "toxicologie",        "parasitologie",
    "allergologie",         "microbiologie",      "andrologie",
    "maladies_metaboliques", "divers"};

constexpr std::array<std::string_view, 5> kSpecimens = {"blood", "urine", "stool", "swab",
                                                        "other"};

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

const Rules& UpsertServiceRules() {
  // Built on the first call and kept for the whole run, so callers may hold the reference.
  // Transformers run before the validators: a name of three spaces is trimmed to nothing and then
  // fails IsNotEmpty.
  static const Rules kRules = {
      {.Key = "uuid",
       .IsOptional = true,
       .Validators = {{IsUUID, "UUID must be a valid UUID"}},
       .Transformers = {Trim}},
      {.Key = "name",
       .IsOptional = false,
       .Validators = {{IsNotEmpty, "A service name is required"},
                      {MaxLength(200), "The service name must be at most 200 characters"}},
       .Transformers = {Trim}},
      {.Key = "category",
       .IsOptional = false,
       .Validators = {{IsIn({"visite", "analyse", "acte", "imagerie", "autre"}),
                       "The category must be visite, analyse, acte, imagerie or autre"}},
       .Transformers = {Trim, ToLower}},
      {.Key = "price",
       .IsOptional = true,
       .Validators = {{IsNumber, "The price must be a number"}},
       .Transformers = {}},
  };
  return kRules;
}

bool IsValidCategory(std::string_view category) { return OneOf(kCategories, category); }
bool IsValidLabPanel(std::string_view panel) { return OneOf(kLabPanels, panel); }
bool IsValidSpecimen(std::string_view specimen) { return OneOf(kSpecimens, specimen); }

void NormalizeListedValues(UpsertServiceRequest& request) {
  // An empty category has nothing to normalize and stays empty.
  if (request.category.empty()) return;
  // The transformers work on Json values, hence the wrapping and the get: " IMAGERIE\t" becomes
  // "imagerie".
  request.category = ToLower(Trim(Json(request.category))).get<std::string>();
}

}  // namespace norvessa::routes::services
