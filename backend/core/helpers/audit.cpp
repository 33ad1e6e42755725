#include "core/helpers/audit.h"

#include <fmt/format.h>

#include <utility>

#include "core/base/json_escape.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/helpers/ids.h"

namespace norvessa::helpers {
namespace {

bool HasChanged(const FieldChange& c) { return c.Old != c.New; }

std::string DetailsOf(const std::vector<const FieldChange*>& changed) {
  std::string out;
  for (const FieldChange* c : changed) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{}: {} \u2192 {}", c->Field, c->Old, c->New);
  }
  return out;
}

std::string ChangesJsonOf(const std::vector<const FieldChange*>& changed) {
  std::string out = "[";
  for (const FieldChange* c : changed) {
    if (out.size() > 1) out += ',';
    out += "{\"Field\":";
    AppendJsonString(out, c->Field);
    out += ",\"Old\":";
    AppendJsonString(out, c->Old);
    out += ",\"New\":";
    AppendJsonString(out, c->New);
    out += '}';
  }
  out += ']';
  return out;
}

std::vector<const FieldChange*> ChangedItems(const std::vector<FieldChange>& changes) {
  std::vector<const FieldChange*> out;
  for (const auto& c : changes) {
    if (HasChanged(c)) out.push_back(&c);
  }
  return out;
}

void writeAuditLog(database::Dbtx& db, std::string_view employee_uuid, std::string_view operation,
                   std::string_view entity_type, std::string_view entity_uuid,
                   std::optional<std::string> details, std::optional<std::string> changes) {
  if (employee_uuid.empty() || entity_uuid.empty()) return;
  models::Queries queries(db);
  auto written = queries.CreateAuditLog(models::CreateAuditLogParams{
      .Uuid = GenerateUUID(),
      .EmployeeUuid = std::string(employee_uuid),
      .OperationType = std::string(operation),
      .EntityType = std::string(entity_type),
      .EntityUuid = std::string(entity_uuid),
      .Details = std::move(details),
      .Changes = std::move(changes),
  });
  if (written) return;
  log::Entry(log::Level::kError, "failed to write audit log",
             {{"error", written.error().message}});
}

}  // namespace

std::string displayOrDash(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::string(kDash);
  return *text;
}

std::string yesNo(bool flag) { return flag ? "yes" : "no"; }

FieldChange Changed(std::string field, std::string old_value, std::string new_value) {
  return FieldChange{std::move(field), std::move(old_value), std::move(new_value)};
}

FieldChange ChangedPtr(std::string field, const std::optional<std::string>& old_value,
                       const std::optional<std::string>& new_value) {
  return FieldChange{std::move(field), displayOrDash(old_value), displayOrDash(new_value)};
}

FieldChange ChangedBool(std::string field, bool old_value, bool new_value) {
  return FieldChange{std::move(field), yesNo(old_value), yesNo(new_value)};
}

FieldChange ChangedFloat(std::string field, double old_value, double new_value) {
  return FieldChange{std::move(field), fmt::format("{:.2f}", old_value),
                     fmt::format("{:.2f}", new_value)};
}

std::optional<std::string> DiffDetails(const std::vector<FieldChange>& changes) {
  auto changed = ChangedItems(changes);
  if (changed.empty()) return std::nullopt;
  return DetailsOf(changed);
}

std::optional<ChangeSet> BuildChangeSet(const std::vector<FieldChange>& changes) {
  auto changed = ChangedItems(changes);
  if (changed.empty()) return std::nullopt;
  // The writer replaces bytes that are not UTF-8, so the encoding cannot fail here.
  return ChangeSet{DetailsOf(changed), ChangesJsonOf(changed)};
}

void LogAudit(database::Dbtx& db, std::string_view employee_uuid, std::string_view operation,
              std::string_view entity_type, std::string_view entity_uuid,
              const std::optional<std::string>& details) {
  writeAuditLog(db, employee_uuid, operation, entity_type, entity_uuid, details, std::nullopt);
}

void LogAuditWithChanges(database::Dbtx& db, std::string_view employee_uuid,
                         std::string_view operation, std::string_view entity_type,
                         std::string_view entity_uuid, const std::vector<FieldChange>& changes) {
  std::optional<ChangeSet> set = BuildChangeSet(changes);
  if (!set) {
    writeAuditLog(db, employee_uuid, operation, entity_type, entity_uuid, std::nullopt,
                  std::nullopt);
    return;
  }
  writeAuditLog(db, employee_uuid, operation, entity_type, entity_uuid, std::move(set->Details),
                std::move(set->Changes));
}

}  // namespace norvessa::helpers
