#include "routes/notifications/routes.h"

#include <memory>

#include "routes/notifications/controllers.h"

namespace norvessa::routes::notifications {
namespace {

struct Domain {
  explicit Domain(database::Pool& pool) : service(pool), controller(service) {}
  NotificationService service;
  NotificationController controller;
};

template <class T>
void writeJSON(http::Context& c, const APIResponse<T>& envelope) {
  http::WriteJSON(c, jsonrec::ToJson(envelope), envelope.success, envelope.error, 400);
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool) {
  auto domain = std::make_shared<Domain>(pool);
  auto g = api.Group("/notifications");

  g.GET("/list",
        {[domain](http::Context& c) { writeJSON(c, domain->controller.ListNotifications()); }});
  g.GET("/unread-count", {[domain](http::Context& c) {
          writeJSON(c, domain->controller.CountUnreadNotifications());
        }});
  g.POST("/read-all", {[domain](http::Context& c) {
           writeJSON(c, domain->controller.MarkAllNotificationsRead());
         }});
  g.POST("/:uuid/read", {[domain](http::Context& c) {
           writeJSON(c, domain->controller.MarkNotificationRead(c.Param("uuid")));
         }});
  g.DELETE("/:uuid", {[domain](http::Context& c) {
             writeJSON(c, domain->controller.DismissNotification(c.Param("uuid")));
           }});
}

}  // namespace norvessa::routes::notifications
