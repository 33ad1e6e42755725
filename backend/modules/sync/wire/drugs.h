/*
 * Declares the record of a hand-entered drug, where most descriptive columns are optional and only
 * a few, such as brand and status, are written every time.
 */
#pragma once

// The drugs kind's wire record: a drug the clinic entered by hand. Its catalogue columns
// (catalog id, manual flag, edition) stay on the station: a received drug is always stored
// as a manual one.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

// Drugs have place 30 in kKinds, just ahead of prescription items (31), practitioner favorites
// (32) and practitioner usage (33).
struct DrugRow {
  std::string id;
  std::optional<std::string> registration;
  std::optional<std::string> code;
  std::optional<std::string> dci;
  std::string brand;
  std::optional<std::string> form;
  std::optional<std::string> dosage;
  std::optional<std::string> packaging;
  std::optional<std::string> list;
  // Both flags are plain bools and are written even when false, so a reader can tell a stored "no"
  // from a missing column. They are independent: a row may have both, one or neither.
  bool hospital = false;
  bool retail = false;
  // A text column of the drug itself, unrelated to the Kind struct that describes synchronised
  // tables.
  std::optional<std::string> kind;
  std::optional<std::string> origin;
  std::optional<std::string> laboratory;
  std::optional<std::string> country;
  std::string status;
  std::optional<std::string> registeredAt;
  std::optional<std::string> expiresAt;
  std::optional<std::string> withdrawnAt;
  std::optional<std::string> withdrawalReason;
  // Travels as stored, next to the columns above. Nothing in this struct ties it to them, so
  // changing brand or dci here leaves search as it was.
  std::string search;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  // Compares every member, search and the timestamps included, so two rows for the same drug with
  // different updatedAt are not equal.
  bool operator==(const DrugRow&) const = default;

  // The member list and this list are maintained separately. A member added above joins the
  // comparison by itself, but reaches the JSON only once it is named here as well.
  NV_JSON_FIELDS(DrugRow, NV_FIELD("id", id), NV_FIELD_OMITEMPTY("registration", registration),
                 NV_FIELD_OMITEMPTY("code", code), NV_FIELD_OMITEMPTY("dci", dci),
                 NV_FIELD("brand", brand), NV_FIELD_OMITEMPTY("form", form),
                 NV_FIELD_OMITEMPTY("dosage", dosage), NV_FIELD_OMITEMPTY("packaging", packaging),
                 NV_FIELD_OMITEMPTY("list", list), NV_FIELD("hospital", hospital),
                 NV_FIELD("retail", retail), NV_FIELD_OMITEMPTY("kind", kind),
                 NV_FIELD_OMITEMPTY("origin", origin), NV_FIELD_OMITEMPTY("laboratory", laboratory),
                 NV_FIELD_OMITEMPTY("country", country), NV_FIELD("status", status),
                 NV_FIELD_OMITEMPTY("registeredAt", registeredAt),
                 NV_FIELD_OMITEMPTY("expiresAt", expiresAt),
                 NV_FIELD_OMITEMPTY("withdrawnAt", withdrawnAt),
                 NV_FIELD_OMITEMPTY("withdrawalReason", withdrawalReason),
                 NV_FIELD("search", search), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("updatedAt", updatedAt), NV_FIELD_OMITEMPTY("deletedAt", deletedAt))
};

}  // namespace norvessa::sync::wire
