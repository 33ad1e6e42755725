#include "routes/employees/admin/validations.h"

namespace norvessa::routes::admin {

using namespace validator;

const Rules& CreateFirstAdminRules() {
  static const Rules rules = {
      {.Key = "fullName",
       .Validators = {{IsNotEmpty, "Full name is required"},
                      {MinLength(2), "Full name must be at least 2 characters"}},
       .Transformers = {Trim, ToTitleCase}},
      {.Key = "username",
       .Validators = {{IsNotEmpty, "Username is required"},
                      {MinLength(3), "Username must be at least 3 characters"},
                      {MaxLength(50), "Username must be at most 50 characters"}},
       .Transformers = {Trim, ToLower}},
      {.Key = "email",
       .IsOptional = true,
       .Validators = {{IsEmail, "Invalid email format"}},
       .Transformers = {Trim, ToLower}},
      {.Key = "password",
       .Validators = {{IsNotEmpty, "Password is required"},
                      {MinLength(kMinAdminPasswordLength),
                       "Password must be at least 8 characters"}}},
      {.Key = "phoneNumber",
       .IsOptional = true,
       .Validators = {{MinLength(10), "Phone number must be at least 10 characters"},
                      {MaxLength(15), "Phone number must be at most 15 characters"},
                      {IsNumeric, "Invalid phone number format"}},
       .Transformers = {Trim}},
  };
  return rules;
}

}  // namespace norvessa::routes::admin
