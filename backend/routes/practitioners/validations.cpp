#include "routes/practitioners/validations.h"

namespace norvessa::routes::practitioners {

using namespace validator;

namespace {

ValidationOption OptionalText(std::string key, std::int64_t max, std::string message) {
  return {.Key = std::move(key),
          .IsOptional = true,
          .Validators = {{MaxLength(max), std::move(message)}},
          .Transformers = {Trim}};
}

ValidationOption OptionalUUID(std::string key, std::string message) {
  return {.Key = std::move(key),
          .IsOptional = true,
          .Validators = {{IsUUID, std::move(message)}},
          .Transformers = {Trim}};
}

ValidationOption PractitionerUUID() {
  return {.Key = "uuid",
          .Validators = {{IsNotEmpty, "Practitioner UUID is required"},
                         {IsUUID, "Practitioner UUID must be a valid UUID"}},
          .Transformers = {Trim}};
}

}  // namespace

const Rules& UpsertPractitionerRules() {
  static const Rules rules = {
      {.Key = "fullName",
       .Validators = {{IsNotEmpty, "Doctor full name is required"},
                      {MinLength(3), "Doctor full name must be at least 3 characters"},
                      {MaxLength(150), "Doctor full name must be at most 150 characters"}},
       .Transformers = {Trim, ToTitleCase}},
      OptionalUUID("uuid", "UUID must be a valid UUID"),
      OptionalText("fullNameArabic", 150,
                   "Doctor full name (Arabic) must be at most 150 characters"),
      OptionalText("specialty", 100, "Specialty must be at most 100 characters"),
      OptionalText("specialtyArabic", 100, "Specialty (Arabic) must be at most 100 characters"),
      OptionalText("title", 100, "Title must be at most 100 characters"),
      OptionalText("ordreNumber", 50, "Ordre number must be at most 50 characters"),
      OptionalText("phoneNumber", 20, "Phone number must be at most 20 characters"),
      OptionalText("secondaryPhoneNumber", 20,
                   "Secondary phone number must be at most 20 characters"),
      {.Key = "email",
       .IsOptional = true,
       .Validators = {{IsEmail, "Email must be a valid email address"}},
       .Transformers = {Trim, ToLower}},
      OptionalText("address", 255, "Address must be at most 255 characters"),
      OptionalText("bio", 2000, "Bio must be at most 2000 characters"),
      {.Key = "yearsOfExperience",
       .IsOptional = true,
       .Validators = {{IsNumber, "Years of experience must be a number"},
                      {Min(0), "Years of experience must be at least 0"},
                      {Max(70), "Years of experience must be at most 70"}}},
      OptionalUUID("imageUuid", "Image UUID must be a valid UUID"),
      OptionalUUID("signatureUuid", "Signature UUID must be a valid UUID"),
      OptionalUUID("employeeUuid", "Employee UUID must be a valid UUID"),
      {.Key = "isActive",
       .IsOptional = true,
       .Validators = {{IsBool, "isActive must be a boolean"}}},
  };
  return rules;
}

const Rules& SetPractitionerActiveRules() {
  static const Rules rules = {
      PractitionerUUID(),
      {.Key = "isActive", .Validators = {{IsBool, "isActive must be a boolean"}}},
  };
  return rules;
}

const Rules& PractitionerIdentifierRules() {
  static const Rules rules = {PractitionerUUID()};
  return rules;
}

}  // namespace norvessa::routes::practitioners
