#pragma once

// The audit writer: one entry per created, changed, deleted, viewed, printed or exported
// record, with the acting employee. Callers write after their own work has committed, so a
// failed write never undoes or fails the operation: it is only logged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/pool.h"

namespace norvessa::helpers {

// One field of a record before and after a change; the label is the caller's.
struct FieldChange {
  std::string Field;
  std::string Old;
  std::string New;
};

// What an update entry stores besides its keys.
struct ChangeSet {
  std::optional<std::string> Details;
  std::optional<std::string> Changes;
};

inline constexpr std::string_view kDash = "\u2014";

// The text, or "—" when absent or empty.
std::string displayOrDash(const std::optional<std::string>& text);
// "yes" or "no".
std::string yesNo(bool flag);

FieldChange Changed(std::string field, std::string old_value, std::string new_value);
FieldChange ChangedPtr(std::string field, const std::optional<std::string>& old_value,
                       const std::optional<std::string>& new_value);
FieldChange ChangedBool(std::string field, bool old_value, bool new_value);
// Fixed point with two decimals, so 12.5 and 12.50 are the same text.
FieldChange ChangedFloat(std::string field, double old_value, double new_value);

// The items whose texts differ as "field: old → new" joined by "; "; absent when none.
std::optional<std::string> DiffDetails(const std::vector<FieldChange>& changes);

// Absent when nothing changed; else the details text and the changed items as compact JSON
// ([{"Field":..,"Old":..,"New":..}], with <, > and & written as \u003c, \u003e, \u0026).
std::optional<ChangeSet> BuildChangeSet(const std::vector<FieldChange>& changes);

// Writes one entry with the given details and no changes. Without an employee UUID (a call
// outside an authenticated request) or an entity UUID nothing is written, silently; a
// failed insert is logged ("failed to write audit log") and not reported to the caller.
void LogAudit(database::Dbtx& db, std::string_view employee_uuid, std::string_view operation,
              std::string_view entity_type, std::string_view entity_uuid,
              const std::optional<std::string>& details);

// Writes one entry with the change set of `changes`, or with neither details nor changes
// when no item changed. Same rules as LogAudit.
void LogAuditWithChanges(database::Dbtx& db, std::string_view employee_uuid,
                         std::string_view operation, std::string_view entity_type,
                         std::string_view entity_uuid, const std::vector<FieldChange>& changes);

}  // namespace norvessa::helpers
