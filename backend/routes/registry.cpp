#include "routes/registry.h"

#include "routes/appointments/routes.h"
#include "routes/audit_logs/routes.h"
#include "routes/auth/routes.h"
#include "routes/business/routes.h"
#include "routes/conditions/routes.h"
#include "routes/consultation_attachments/routes.h"
#include "routes/consultations/routes.h"
#include "routes/conventions/routes.h"
#include "routes/document_templates/routes.h"
#include "routes/documents/routes.h"
#include "routes/drugs/routes.h"
#include "routes/employees/staff/routes.h"
#include "routes/exports/routes.h"
#include "routes/lab_requests/routes.h"
#include "routes/lab_requests/services.h"
#include "routes/notifications/routes.h"
#include "routes/practitioners/routes.h"
#include "routes/patients/routes.h"
#include "routes/payments/routes.h"
#include "routes/prescription_templates/routes.h"
#include "routes/prescriptions/routes.h"
#include "routes/reports/routes.h"
#include "routes/role_permissions/routes.h"
#include "routes/services/routes.h"
#include "routes/staff_schedules/routes.h"
#include "routes/syncconflicts/routes.h"
#include "routes/stations/routes.h"
#include "routes/uploads/routes.h"
#include "routes/visit_services/routes.h"
#include "routes/waitlist/routes.h"

namespace norvessa::routes {

// The order is fixed: stations, auth, uploads, business, practitioners, patients,
// sync-conflicts, appointments, waitlist, consultations, consultation-attachments, drugs,
// services, visit-services, prescriptions, prescription-templates, payments, reports,
// staff, staff-schedules, role-access, audit-logs, conventions, document-templates,
// documents, lab-requests, notifications, conditions, exports. A domain joins here, in its
// place, when it is built; until then its paths answer 404.
void RegisterAllRoutes(http::RouterGroup& api, database::Pool& pool,
                       broadcast::Broadcaster& broadcaster) {
  stations::RegisterRoutes(api, pool);
  auth::RegisterRoutes(api, pool, middleware::LoginLimiter(), &broadcaster);
  uploads::RegisterRoutes(api, pool);
  business::RegisterRoutes(api, pool, broadcaster);
  practitioners::RegisterRoutes(api, pool, broadcaster);
  patients::RegisterRoutes(api, pool, broadcaster);
  syncconflicts::RegisterRoutes(api, pool);
  appointments::RegisterRoutes(api, pool, broadcaster);
  waitlist::RegisterRoutes(api, pool, broadcaster);
  consultations::RegisterRoutes(api, pool, broadcaster);
  consultation_attachments::RegisterRoutes(api, pool);
  drugs::RegisterRoutes(api, pool, broadcaster);
  services::RegisterRoutes(api, pool, broadcaster);
  visit_services::RegisterRoutes(api, pool, broadcaster, lab_requests::AutoAssigner());
  prescriptions::RegisterRoutes(api, pool, broadcaster);
  prescription_templates::RegisterRoutes(api, pool, broadcaster);
  payments::RegisterRoutes(api, pool, broadcaster);
  reports::RegisterRoutes(api, pool);
  staff::RegisterRoutes(api, pool, broadcaster);
  staff_schedules::RegisterRoutes(api, pool, broadcaster);
  role_permissions::RegisterRoutes(api, pool, broadcaster);
  audit_logs::RegisterRoutes(api, pool);
  conventions::RegisterRoutes(api, pool, broadcaster);
  document_templates::RegisterRoutes(api, pool, broadcaster);
  documents::RegisterRoutes(api, pool, broadcaster);
  lab_requests::RegisterRoutes(api, pool, broadcaster);
  notifications::RegisterRoutes(api, pool);
  conditions::RegisterRoutes(api);
  exports::RegisterRoutes(api, pool);
}

}  // namespace norvessa::routes
