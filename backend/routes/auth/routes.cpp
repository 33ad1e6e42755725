#include "routes/auth/routes.h"

#include "core/base/json_record.h"
#include "routes/auth/controllers.h"

namespace norvessa::routes::auth {
namespace {

struct Domain {
  explicit Domain(database::Pool& pool) : service(pool), controller(service) {}
  LoginService service;
  LoginController controller;
};

// The group answers with the whole envelope on success and on failure alike.
template <class T>
void Answer(http::Context& c, const APIResponse<T>& envelope, int failure_status) {
  c.JSON(envelope.success ? 200 : failure_status, jsonrec::ToJson(envelope));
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

// The calling employee's uuid, or the 401 answer.
bool CallerUUID(http::Context& c, std::string& uuid) {
  auto [employee, found] = middleware::GetEmployee(c);
  if (!found) {
    c.JSON(401, http::FailureBody("Employee authentication required"));
    return false;
  }
  uuid = employee.UUID;
  return true;
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool,
                    std::shared_ptr<middleware::IPRateLimiter> limiter,
                    broadcast::Broadcaster* sessions) {
  auto domain = std::make_shared<Domain>(pool);
  auto g = api.Group("/auth");

  g.POST("/login", {middleware::RateLimitFailures(std::move(limiter)), [domain](http::Context& c) {
                      LoginRequest request;
                      if (!Bind(c, request)) return;
                      Answer(c, domain->controller.Login(request), 401);
                    }});

  g.GET("/employee/uuid/:uuid", {[domain](http::Context& c) {
          Answer(c, domain->controller.GetEmployeeByUUID(c.Param("uuid")), 404);
        }});

  g.GET("/employee/username/:username", {[domain](http::Context& c) {
          std::string_view username = c.Param("username");
          if (username.empty()) {
            c.JSON(400, http::FailureBody("Username is required"));
            return;
          }
          Answer(c, domain->controller.GetEmployeeByUsername(username), 404);
        }});

  g.POST("/update-details", {[domain](http::Context& c) {
           UpdateDetailsRequest request;
           if (!Bind(c, request)) return;
           if (!CallerUUID(c, request.uuid)) return;
           Answer(c, domain->controller.UpdateDetails(request), 400);
         }});

  g.POST("/change-password", {[domain, sessions](http::Context& c) {
           ChangePasswordRequest request;
           if (!Bind(c, request)) return;
           if (!CallerUUID(c, request.uuid)) return;
           auto envelope = domain->controller.ChangePassword(request);
           if (envelope.success && sessions != nullptr) sessions->AccountChanged(request.uuid);
           Answer(c, envelope, 400);
         }});
}

}  // namespace norvessa::routes::auth
