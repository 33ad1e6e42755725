#pragma once

// The employees kind: staff accounts, newer wins, conflicts logged without snapshot or flag.
// The role travels by its name; a live account is held while another live account here
// uses its folded user name, so login never meets two accounts under one name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/employees.h"
#include "modules/sync/family.h"
#include "modules/sync/wire/employees.h"

namespace norvessa::sync {

namespace kinds {
struct Employees;
}

// An employee held back because its folded user name belongs to another live account here.
inline constexpr std::string_view kUsernameInUseText = "username already in use on this station";

// The two conversions.
wire::EmployeeRow employeeToRow(const models::Employee& row, std::string role_name);
Result<models::ApplySyncedEmployeeParams> rowToApplySyncedEmployeeParams(
    models::Queries& q, const wire::EmployeeRow& row);

template <>
struct KindTraits<kinds::Employees> {
  using Row = models::Employee;
  using Wire = wire::EmployeeRow;
  using Params = models::ApplySyncedEmployeeParams;
  static constexpr const wire::Kind* kKind = wire::KindOfPushKey("employees");
  static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
  static constexpr KindTexts kTexts{
      "sync: failed to log employee conflict {}: {}",
      "",
      "sync: failed to adopt server employee {} after rejection: {}",
      "sync: failed to apply pulled employee {}: {}",
  };

  static Result<std::vector<Row>> Feed(models::Queries& q, const PushCursor& after,
                                       std::int64_t limit);
  static SentRow Sent(const Row& row);
  static Result<Wire> ToWire(models::Queries& q, const Row& row);
  static Result<Params> FromWire(models::Queries& q, const Wire& record);
  static Status Write(models::Queries& q, const Params& params);
  static Result<Row> ReadLocal(models::Queries& q, const Wire& record);
};

// The employees member's row application.
Result<Applied> applySyncedEmployeeRow(models::Queries& q, const wire::EmployeeRow& row,
                                       bool adopt);

}  // namespace norvessa::sync
