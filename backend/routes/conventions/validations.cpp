#include "routes/conventions/validations.h"

namespace norvessa::routes::conventions {

using validator::Validator;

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

}  // namespace norvessa::routes::conventions
