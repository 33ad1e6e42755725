#include "routes/stations/validations.h"

namespace norvessa::routes::stations {

using namespace validator;

const Rules& UpsertStationRules() {
  static const Rules rules = {
      {.Key = "name",
       .Validators = {{IsNotEmpty, "Station name is required"},
                      {MinLength(2), "Station name must be at least 2 characters"},
                      {MaxLength(100), "Station name must be at most 100 characters"}},
       .Transformers = {Trim, ToTitleCase}},
      {.Key = "uuid",
       .IsOptional = true,
       .Validators = {{IsUUID, "UUID must be a valid UUID"}},
       .Transformers = {Trim}},
      {.Key = "isPrimary",
       .Validators = {{IsNotEmpty, "Station isPrimary is required"},
                      {IsBool, "Station isPrimary must be a boolean"}}},
      {.Key = "settings",
       .Validators = {{IsNotEmpty, "Station settings are required"}},
       .Nested =
           {{.Key = "printing",
             .Validators = {{IsNotEmpty, "Station printing settings are required"}},
             .Nested =
                 {
                     {.Key = "printerName",
                      .IsOptional = true,
                      .Validators = {{MaxLength(200),
                                      "printerName must be at most 200 characters"}},
                      .Transformers = {Trim}},
                     {.Key = "paperSize",
                      .Validators = {{IsIn({"A4", "A5"}), "paperSize must be either 'A4' or 'A5'"}},
                      .Transformers = {Trim}},
                     {.Key = "printPrescriptionAutomatically",
                      .Validators = {{IsBool, "printPrescriptionAutomatically must be a boolean"}}},
                     {.Key = "includeClinicHeader",
                      .Validators = {{IsBool, "includeClinicHeader must be a boolean"}}},
                     {.Key = "includeSignatureArea",
                      .Validators = {{IsBool, "includeSignatureArea must be a boolean"}}},
                     {.Key = "copies",
                      .Validators = {{IsNumber, "copies must be a number"},
                                     {Min(1), "copies must be at least 1"},
                                     {Max(5), "copies must be at most 5"}}},
                 }}}},
  };
  return rules;
}

const Rules& SetPrimaryStationRules() {
  static const Rules rules = {
      {.Key = "stationUuid",
       .Validators = {{IsNotEmpty, "Station UUID is required"},
                      {IsUUID, "Station UUID must be a valid UUID"}},
       .Transformers = {Trim}},
  };
  return rules;
}

}  // namespace norvessa::routes::stations
