/*
 * Settles which practitioner a record gets by trying sources in a fixed order and stopping at the
 * first that answers. A non-empty requested UUID ends each of the three resolvers before a query
 * runs. The acting resolver returns an optional that can go straight into the active one as its
 * request, and the visit resolver ends in the active one too, so the count of active practitioners
 * is the last resort.
 */
#include "core/helpers/practitioner.h"

namespace norvessa::helpers {

const Error ErrMultipleActivePractitioners =
    MakeError("more than one active practitioner; a practitioner must be specified");

// Compares kind and text, so an equal error built elsewhere matches, while one with extra text
// around the message does not.
bool IsMultipleActivePractitioners(const Error& e) {
  return e.kind == ErrMultipleActivePractitioners.kind &&
         e.message == ErrMultipleActivePractitioners.message;
}

namespace {
bool Given(const std::optional<std::string>& requested) {
  return requested.has_value() && !requested->empty();
}
}  // namespace

std::optional<std::string> ResolveActingPractitionerUUID(
    models::Queries& queries, const std::optional<std::string>& requested,
    std::string_view employee_uuid) {
  if (Given(requested)) return requested;
  if (employee_uuid.empty()) return requested;
  auto linked = queries.GetPractitionerByEmployeeUUID(std::string(employee_uuid));
  // Any read failure, not just a missing row, counts as no linked practitioner.
  if (!linked) return requested;
  return linked->Uuid;
}

Result<std::string> ResolveActivePractitionerUUID(models::Queries& queries,
                                                  const std::optional<std::string>& requested) {
  if (Given(requested)) return *requested;
  NV_ASSIGN_OR_RETURN(std::int64_t count, queries.CountActivePractitioners());
  if (count == 0) return Fail(MakeError(std::string(kNoActivePractitionerText)));
  if (count > 1) return Fail(ErrMultipleActivePractitioners);
  auto only = queries.GetActivePractitioner();
  if (!only) {
    // Deactivated between the count and this read.
    if (IsNoRows(only.error())) return Fail(MakeError(std::string(kNoActivePractitionerText)));
    return Fail(only.error());
  }
  return only->Uuid;
}

Result<std::string> ResolvePractitionerForConsultationLinkedCreate(
    models::Queries& queries, const std::optional<std::string>& requested,
    std::string_view consultation_uuid, std::string_view appointment_uuid) {
  if (Given(requested)) return *requested;
  if (!consultation_uuid.empty()) {
    if (auto c = queries.GetConsultationByUUID(consultation_uuid)) return c->PractitionerUuid;
  }
  if (!appointment_uuid.empty()) {
    if (auto a = queries.GetAppointmentByUUID(appointment_uuid)) return a->PractitionerUuid;
  }
  // The request is absent or empty by now, so there is nothing to pass on.
  return ResolveActivePractitionerUUID(queries, std::nullopt);
}

}  // namespace norvessa::helpers
