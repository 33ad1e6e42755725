#include "routes/practitioners/routes.h"

#include <memory>
#include <string>

#include "core/middleware/middleware.h"
#include "routes/practitioners/controllers.h"

namespace norvessa::routes::practitioners {
namespace {

constexpr std::string_view kEntity = "practitioner";

struct Domain {
  Domain(database::Pool& pool, broadcast::Broadcaster& b)
      : service(pool), controller(service), broadcaster(&b) {}
  PractitionerService service;
  PractitionerController controller;
  broadcast::Broadcaster* broadcaster;
};

template <class Envelope>
void writeJSON(http::Context& c, const Envelope& envelope, int failure_status) {
  http::WriteJSON(c, jsonrec::ToJson(envelope), envelope.success, envelope.error, failure_status);
}

template <class T>
bool Bind(http::Context& c, T& out) {
  auto decoded = jsonrec::ParseJson<T>(c.request().body);
  if (!decoded) {
    c.JSON(400, http::FailureBody(decoded.error().message));
    return false;
  }
  out = std::move(*decoded);
  return true;
}

void AnnounceUpsert(Domain& d, const APIResponse<Practitioner>& answer) {
  d.broadcaster->Broadcast({std::string(kEntity), std::string(broadcast::kUpsert),
                            answer.data->uuid, jsonrec::ToJson(*answer.data)});
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    broadcast::Broadcaster& broadcaster) {
  auto domain = std::make_shared<Domain>(pool, broadcaster);
  auto g = api.Group("/practitioners");

  g.GET("/active", {[domain](http::Context& c) {
          writeJSON(c, domain->controller.GetActivePractitioner(), 404);
        }});
  g.GET("/list", {[domain](http::Context& c) {
          writeJSON(c, domain->controller.ListPractitioners(), 400);
        }});
  g.GET("/count", {[domain](http::Context& c) {
          writeJSON(c, domain->controller.CountPractitioners(), 400);
        }});
  g.GET("/active-count", {[domain](http::Context& c) {
          writeJSON(c, domain->controller.CountActivePractitioners(), 400);
        }});
  g.GET("/me", {[domain](http::Context& c) {
          auto [caller, found] = middleware::GetEmployee(c);
          if (!found) {
            c.AbortWithError(401, "Employee authentication required");
            return;
          }
          writeJSON(c, domain->controller.GetPractitionerByEmployeeUUID(caller.UUID), 404);
        }});
  g.GET("/:uuid", {[domain](http::Context& c) {
          writeJSON(c, domain->controller.GetPractitionerByUUID(c.Param("uuid")), 404);
        }});

  g.POST("/upsert", {[domain](http::Context& c) {
           UpsertPractitionerRequest request;
           if (!Bind(c, request)) return;
           auto [caller, found] = middleware::GetEmployee(c);
           if (!found) {
             c.AbortWithError(401, "Employee authentication required");
             return;
           }
           if (caller.Role != "admin") {
             if (!request.uuid || request.uuid->empty()) {
               c.AbortWithError(403, "Only an admin can add a new practitioner");
               return;
             }
             auto stored = domain->controller.GetPractitionerByUUID(*request.uuid);
             if (!stored.success || !stored.data) {
               c.AbortWithError(404, "Practitioner not found");
               return;
             }
             if (stored.data->employee_uuid != caller.UUID) {
               c.AbortWithError(403, "You can only edit your own practitioner profile");
               return;
             }
             // A doctor edits their own profile but never its link or its active flag.
             request.employee_uuid = stored.data->employee_uuid;
             request.clear_employee_link = false;
             request.is_active = stored.data->is_active;
           }
           auto answer = domain->controller.CreateOrUpdatePractitioner(caller.UUID, request);
           if (answer.success) AnnounceUpsert(*domain, answer);
           writeJSON(c, answer, 400);
         }});

  auto admin = g.Group("", {middleware::RequireRole({"admin"})});
  admin.POST("/set-active", {[domain](http::Context& c) {
               SetPractitionerActiveRequest request;
               if (!Bind(c, request)) return;
               auto answer =
                   domain->controller.SetPractitionerActive(request.uuid, request.is_active);
               if (answer.success) AnnounceUpsert(*domain, answer);
               writeJSON(c, answer, 400);
             }});
  admin.DELETE("/:uuid", {[domain](http::Context& c) {
                 std::string uuid(c.Param("uuid"));
                 auto answer = domain->controller.DeletePractitioner(uuid);
                 if (answer.success) {
                   domain->broadcaster->Broadcast(
                       {std::string(kEntity), std::string(broadcast::kDelete), uuid, nullptr});
                 }
                 writeJSON(c, answer, 400);
               }});
}

}  // namespace norvessa::routes::practitioners
