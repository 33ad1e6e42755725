#pragma once

// Which practitioner a record gets: the one the request names; else the calling employee's
// own profile; for a record made from a visit, that visit's practitioner; else the clinic's
// only active practitioner. The reads run on whatever the Queries holds (the pool or the
// caller's write transaction).

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/database/models/queries.h"

namespace norvessa::helpers {

inline constexpr std::string_view kNoActivePractitionerText =
    "no active practitioner is configured";

// The one error of "more than one active practitioner; a practitioner must be specified".
extern const Error ErrMultipleActivePractitioners;
// Whether `e` is that error.
bool IsMultipleActivePractitioners(const Error& e);

// The requested UUID when it is given and not empty; else the practitioner linked to the
// employee; else the requested value as it came (absent or empty). Never fails.
std::optional<std::string> ResolveActingPractitionerUUID(
    models::Queries& queries, const std::optional<std::string>& requested,
    std::string_view employee_uuid);

// The requested UUID when given and not empty (unchecked); else the only active
// practitioner; "no active practitioner is configured" when there is none,
// ErrMultipleActivePractitioners when there are several; database errors as they are.
Result<std::string> ResolveActivePractitionerUUID(models::Queries& queries,
                                                  const std::optional<std::string>& requested);

// The requested UUID; else the live consultation's practitioner; else the live
// appointment's; else ResolveActivePractitionerUUID without a request. Read errors of the
// visit lookups fall through to the next rule.
Result<std::string> ResolvePractitionerForConsultationLinkedCreate(
    models::Queries& queries, const std::optional<std::string>& requested,
    std::string_view consultation_uuid, std::string_view appointment_uuid);

}  // namespace norvessa::helpers
