#include "routes/auth/validations.h"

namespace norvessa::routes::auth {

using namespace validator;

const Rules& LoginRules() {
  static const Rules rules = {
      {.Key = "username",
       .Validators = {{IsNotEmpty, "Username is required"},
                      {MinLength(3), "Username must be at least 3 characters"},
                      {MaxLength(50), "Username must be at most 50 characters"}},
       .Transformers = {Trim, ToLower}},
      {.Key = "password",
       .Validators = {{IsNotEmpty, "Password is required"},
                      {MinLength(4), "Password must be at least 4 characters"},
                      {MaxLength(100), "Password must be at most 100 characters"}}},
  };
  return rules;
}

}  // namespace norvessa::routes::auth
