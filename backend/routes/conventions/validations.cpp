/*
 * Holds the rule tables for saving conventions and enrolments, and the functions that bring listed
 * values and dates into the form those rules compare. The tables work on a JSON body, so their
 * keys are the JSON names of the request fields ("payerType", not payer_type). The transformers
 * act on that body and leave the request struct as it was. NormalizeListedValues therefore repeats
 * the same transformations on the struct, for the fields whose stored form matters.
 */
#include "routes/conventions/validations.h"

namespace norvessa::routes::conventions {

using validator::Validator;

// Built on the first call and shared from then on; the language makes that initialization safe
// across threads, and the reference stays valid until the program ends. The two uuids without
// IsOptional must be present, and trimming comes before their checks, so a blank one is reported
// as required and not as malformed.
const validator::Rules& UpsertConventionEnrollmentRules() {
  static const validator::Rules kRules = {
      {.Key = "uuid",
       .IsOptional = true,
       .Validators = {{validator::IsUUID, "UUID must be a valid UUID"}},
       .Transformers = {validator::Trim}},
      {.Key = "patientUuid",
       .Validators = {{validator::IsNotEmpty, "Patient UUID is required"},
                      {validator::IsUUID, "Patient UUID must be a valid UUID"}},
       .Transformers = {validator::Trim}},
      {.Key = "conventionUuid",
       .Validators = {{validator::IsNotEmpty, "Convention UUID is required"},
                      {validator::IsUUID, "Convention UUID must be a valid UUID"}},
       .Transformers = {validator::Trim}},
      {.Key = "memberNumber",
       .IsOptional = true,
       .Validators = {{validator::MaxLength(100), "Member number must be at most 100 characters"}},
       .Transformers = {validator::Trim}},
      {.Key = "enrolledAt",
       .IsOptional = true,
       .Validators = {{validator::IsDate, "Enrolled date must be a valid date (YYYY-MM-DD)"}},
       .Transformers = {validator::Trim}},
      {.Key = "isActive",
       .IsOptional = true,
       .Validators = {{validator::IsBool, "isActive must be a boolean"}}},
  };
  return kRules;
}

// Lower-casing comes before the list checks, whose entries are all in lower case: "Fixed_Amount"
// passes as "fixed_amount". The coverage value has a floor of 0 and no ceiling, as the same key
// also carries amounts such as 1500.
const validator::Rules& UpsertConventionRules() {
  static const validator::Rules kRules = {
      {.Key = "uuid",
       .IsOptional = true,
       .Validators = {{validator::IsUUID, "UUID must be a valid UUID"}},
       .Transformers = {validator::Trim}},
      {.Key = "name",
       .Validators = {{validator::IsNotEmpty, "Name is required"},
                      {validator::MaxLength(200), "Name must be at most 200 characters"}},
       .Transformers = {validator::Trim}},
      {.Key = "payerType",
       .Validators = {{validator::IsNotEmpty, "Payer type is required"},
                      {validator::IsIn({"cnas", "casnos", "mutuelle", "entreprise", "custom"}),
                       "Payer type must be cnas, casnos, mutuelle, entreprise or custom"}},
       .Transformers = {validator::Trim, validator::ToLower}},
      {.Key = "payerReference",
       .IsOptional = true,
       .Validators = {{validator::MaxLength(100),
                       "Payer reference must be at most 100 characters"}},
       .Transformers = {validator::Trim}},
      {.Key = "coverageMode",
       .IsOptional = true,
       .Validators = {{validator::IsIn({"percentage", "fixed_amount"}),
                       "Coverage mode must be percentage or fixed_amount"}},
       .Transformers = {validator::Trim, validator::ToLower}},
      {.Key = "coverageValue",
       .IsOptional = true,
       .Validators = {{validator::IsFloat, "Coverage value must be a number"},
                      {validator::Min(0), "Coverage value can't be negative"}}},
      {.Key = "isActive",
       .IsOptional = true,
       .Validators = {{validator::IsBool, "isActive must be a boolean"}}},
      {.Key = "notes",
       .IsOptional = true,
       .Validators = {{validator::MaxLength(2000), "Notes must be at most 2000 characters"}},
       .Transformers = {validator::Trim}},
  };
  return kRules;
}

namespace {

// The validator's transformers take and return Json, hence the wrapping. Using those same
// functions keeps the result identical to what the rule compared; a separate trim could differ on
// which characters count as blank.
std::string LowerTrimmed(const std::string& text) {
  return validator::ToLower(validator::Trim(Json(text))).get<std::string>();
}

}  // namespace

// An empty mode is passed over and an absent one stays absent, so the save can still tell that the
// stored mode is to be kept.
void NormalizeListedValues(UpsertConventionRequest& request) {
  if (!request.payer_type.empty()) request.payer_type = LowerTrimmed(request.payer_type);
  if (request.coverage_mode && !request.coverage_mode->empty()) {
    request.coverage_mode = LowerTrimmed(*request.coverage_mode);
  }
}

// Dates are compared as text, and a space sorts below every digit: " 2026-03-04" would come before
// all trimmed dates. The member number is left as sent.
void NormalizeListedValues(UpsertConventionEnrollmentRequest& request) {
  if (request.enrolled_at && !request.enrolled_at->empty()) {
    request.enrolled_at = validator::Trim(Json(*request.enrolled_at)).get<std::string>();
  }
}

}  // namespace norvessa::routes::conventions
