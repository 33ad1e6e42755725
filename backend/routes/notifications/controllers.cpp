#include "routes/notifications/controllers.h"

#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"

namespace norvessa::routes::notifications {

APIResponse<Notification> NotificationController::MarkNotificationRead(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) return helpers::Invalid<Notification>(st.error());
  return service_->MarkRead(uuid);
}

APIResponse<Notification> NotificationController::DismissNotification(std::string_view uuid) {
  if (auto st = helpers::ValidateUUID(uuid); !st) return helpers::Invalid<Notification>(st.error());
  return service_->Dismiss(uuid);
}

NotificationController NewNotificationController(NotificationService& service) {
  return NotificationController(service);
}

}  // namespace norvessa::routes::notifications
