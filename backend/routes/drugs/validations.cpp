#include "routes/drugs/validations.h"

#include <optional>
#include <string>

namespace norvessa::routes::drugs {

namespace {

using validator::IsBool;
using validator::IsIn;
using validator::IsNotEmpty;
using validator::IsUUID;
using validator::MaxLength;
using validator::Optional;
using validator::Rules;
using validator::ToLower;
using validator::Trim;
using validator::ValidationOption;

ValidationOption Text(std::string key, std::int64_t max, std::string message) {
  return Optional(std::move(key), {Trim}, {{MaxLength(max), std::move(message)}});
}

void Canonical(std::optional<std::string>& value, bool lower) {
  if (!value || value->empty()) return;
  Json v = Trim(Json(*value));
  if (lower) v = ToLower(v);
  *value = v.get<std::string>();
}

}  // namespace

const Rules& UpsertDrugRules() {
  static const Rules kRules = {
      Optional("uuid", {Trim}, {{IsUUID, "UUID must be a valid UUID"}}),
      {.Key = "brand",
       .IsOptional = false,
       .Validators = {{IsNotEmpty, "A drug name is required"},
                      {MaxLength(200), "The drug name must be at most 200 characters"}},
       .Transformers = {Trim}},
      Text("dci", 300, "The molecule must be at most 300 characters"),
      Text("form", 200, "The form must be at most 200 characters"),
      Text("dosage", 100, "The dosage must be at most 100 characters"),
      Text("packaging", 200, "The packaging must be at most 200 characters"),
      Text("registration", 60, "The registration number must be at most 60 characters"),
      Text("code", 30, "The code must be at most 30 characters"),
      Optional("list", {Trim}, {{IsIn({"I", "II", "narcotic"}), "The list must be I, II or narcotic"}}),
      Optional("hospital", {}, {{IsBool, "hospital must be a boolean"}}),
      Optional("retail", {}, {{IsBool, "retail must be a boolean"}}),
      Optional("kind", {Trim, ToLower},
               {{IsIn({"generic", "reference", "biologic"}),
                 "The kind must be generic, reference or biologic"}}),
      Optional("origin", {Trim, ToLower},
               {{IsIn({"local", "imported"}), "The origin must be local or imported"}}),
      Text("laboratory", 200, "The laboratory must be at most 200 characters"),
      Text("country", 100, "The country must be at most 100 characters"),
      Optional("status", {Trim, ToLower},
               {{IsIn({"active", "not_renewed", "withdrawn"}),
                 "The status must be active, not_renewed or withdrawn"}}),
  };
  return kRules;
}

void NormalizeListedValues(UpsertDrugRequest& request) {
  Canonical(request.list, false);
  Canonical(request.kind, true);
  Canonical(request.origin, true);
  Canonical(request.status, true);
}

}  // namespace norvessa::routes::drugs
