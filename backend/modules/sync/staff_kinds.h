#pragma once

// The staff and catalogue kinds (employees, services, conventions, practitioners): their
// conversions between local rows and wire records, and the writing of a record received
// from the cloud. Going out nothing is parsed or looked up; coming in, the bookkeeping
// times are brought to the stored form and an employee's role is found by its name.

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_staff.h"
#include "modules/sync/wire/staff_rows.h"

namespace norvessa::sync {

// An employee held back because its folded user name belongs to another live account here.
inline constexpr std::string_view kUsernameInUseText = "username already in use on this station";

// Out: the row as stored; a yes/no column is true only for 1, a JSON column travels as its
// value when it holds JSON. The employee's role travels by the name the caller looked up.
wire::EmployeeRow employeeToRow(const models::Employee& row, std::string role_name);
wire::ServiceRow serviceToRow(const models::Service& row);
wire::ConventionRow conventionToRow(const models::Convention& row);
wire::PractitionerRow practitionerToRow(const models::Practitioner& row);

// In: "resolving role %q: unknown role %q" when no local role has the name (the cause's
// own text for any other failure of the lookup), then "invalid timestamp %q" for a
// bookkeeping time that does not read. `adopt` fills the statement's tie rule.
Result<models::ApplySyncedEmployeeParams> rowToApplySyncedEmployeeParams(
    models::Queries& q, const wire::EmployeeRow& row, bool adopt = false);
Result<models::ApplySyncedServiceParams> rowToApplySyncedServiceParams(const wire::ServiceRow& row,
                                                                       bool adopt = false);
Result<models::ApplySyncedConventionParams> rowToApplySyncedConventionParams(
    const wire::ConventionRow& row, bool adopt = false);
Result<models::ApplySyncedPractitionerParams> rowToApplySyncedPractitionerParams(
    const wire::PractitionerRow& row, bool adopt = false);

// The one way a cloud record of these kinds enters the local tables: true when written,
// false when the local row stays (newer, or as new when not adopting), an error when the
// record could not be converted or the store refused it. A live employee whose folded user
// name another live account here uses fails with kUsernameInUseText. Nothing is opened,
// committed or logged: the write belongs to the caller's transaction when it has one.
Result<bool> applySyncedEmployeeRow(models::Queries& q, const wire::EmployeeRow& row,
                                    bool adopt = false);
Result<bool> applySyncedServiceRow(models::Queries& q, const wire::ServiceRow& row,
                                   bool adopt = false);
Result<bool> applySyncedConventionRow(models::Queries& q, const wire::ConventionRow& row,
                                      bool adopt = false);
Result<bool> applySyncedPractitionerRow(models::Queries& q, const wire::PractitionerRow& row,
                                        bool adopt = false);

}  // namespace norvessa::sync
