#include "core/helpers/validate_uuid.h"

#include <string>

#include "core/validator/validator.h"

namespace norvessa::helpers {

Status ValidateUUID(std::string_view uuid) {
  static const validator::Rules kRules = {
      {.Key = "uuid",
       .Validators = {{validator::IsNotEmpty, "UUID is required"},
                      {validator::IsUUID, "UUID must be a valid UUID"}},
       .Transformers = {validator::Trim}},
  };
  // The text goes in as given, the empty text included, so that an empty path segment
  // reaches the rule's own message rather than "uuid is required".
  Json body = {{"uuid", std::string(uuid)}};
  return validator::Validate(body, kRules);
}

}  // namespace norvessa::helpers
