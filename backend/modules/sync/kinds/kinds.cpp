#include "modules/sync/kinds/kinds.h"

#include "modules/sync/kinds/appointments.h"
#include "modules/sync/kinds/consultations.h"
#include "modules/sync/kinds/patients.h"
#include "modules/sync/kinds/uploads.h"
#include "modules/sync/kinds/employees.h"
#include "modules/sync/kinds/services.h"
#include "modules/sync/kinds/conventions.h"
#include "modules/sync/kinds/practitioners.h"
#include "modules/sync/kinds/convention_services.h"
#include "modules/sync/kinds/service_components.h"
#include "modules/sync/kinds/role_nav_access.h"
#include "modules/sync/kinds/drugs.h"
#include "modules/sync/kinds/practitioner_drug_favorites.h"
#include "modules/sync/kinds/practitioner_drug_usage.h"

namespace norvessa::sync {

Status RegisterKinds(KindRegistry& registry) {
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Uploads>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Employees>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Services>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Conventions>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Practitioners>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Patients>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Appointments>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Consultations>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::ConventionServices>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::ServiceComponents>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::RoleNavAccess>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::Drugs>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PractitionerDrugFavorites>(registry));
  NV_RETURN_IF_ERROR(RegisterKind<kinds::PractitionerDrugUsage>(registry));
  return Ok();
}

}  // namespace norvessa::sync
