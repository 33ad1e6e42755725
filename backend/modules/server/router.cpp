// The road every request takes: crash recovery, request log, cross-origin headers, then
// the station check and, under /api/v1, the employee check.

#include <any>
#include <chrono>
#include <exception>

#include "core/base/log.h"
#include "core/database/damage.h"
#include "modules/server/server.h"

namespace norvessa::server {
namespace {

constexpr std::string_view kAllowHeaders =
    "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, X-API-Key, "
    "accept, origin, Cache-Control, X-Requested-With";
constexpr std::string_view kAllowMethods = "POST, OPTIONS, GET, PUT, DELETE, PATCH";
// Where a request of the /api/v1 group finds its server (HooksOf).
constexpr std::string_view kServerKey = "server";

void Recovery(http::Context& c) {
  auto answer500 = [&](std::string_view what) {
    LOG("server: handler failed on {} {}: {}", c.request().method, c.request().path, what);
    c.response() = http::HttpResponse{};
    c.Status(500);
    c.Abort();
  };
  try {
    c.Next();
  } catch (const std::exception& e) {
    answer500(e.what());
  } catch (...) {
    answer500("unknown exception");
  }
}

// Method, path without its query, status, time and peer; never headers or bodies.
void RequestLog(http::Context& c) {
  auto begin = std::chrono::steady_clock::now();
  auto write = [&](int status) {
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    LOG("server: {} {} {} {:.3f}ms {}", c.request().method, c.request().path, status, ms,
        c.request().remote_address);
  };
  try {
    c.Next();
  } catch (...) {
    write(500);
    throw;
  }
  write(c.response().status);
}

http::Handler Cors(std::vector<std::string> allowed) {
  return [allowed = std::move(allowed)](http::Context& c) {
    std::string_view origin = c.request().Header("Origin");
    if (!origin.empty()) {
      for (const auto& a : allowed) {
        if (a == origin) {
          c.response().SetHeader("Access-Control-Allow-Origin", origin);
          c.response().SetHeader("Access-Control-Allow-Credentials", "true");
          c.response().SetHeader("Vary", "Origin");
          break;
        }
      }
    }
    c.response().SetHeader("Access-Control-Allow-Headers", kAllowHeaders);
    c.response().SetHeader("Access-Control-Allow-Methods", kAllowMethods);
    if (c.request().method == "OPTIONS") {
      c.Status(204);
      c.Abort();
    }
  };
}

http::Handler StationCheck(std::shared_ptr<deviceauth::JWTManager> tokens) {
  return [tokens = std::move(tokens)](http::Context& c) {
    std::string_view header = c.request().Header("Authorization");
    if (header.empty()) {
      c.AbortWithError(401, "Authorization header required");
      return;
    }
    std::string_view token = header;
    if (header.size() > 7 && header.starts_with("Bearer ")) token = header.substr(7);
    auto claims = tokens->ValidateToken(token);
    if (!claims) {
      c.AbortWithError(401, "Invalid or expired token");
      return;
    }
    c.Set("account_id", claims->AccountID);
    c.Set(std::string(deviceauth::kInstallationIdKey), claims->InstallationID);
  };
}

Json OkBody(Json data) {
  ServerResponse r;
  r.Success = true;
  r.Data = std::move(data);
  return r.ToJson();
}

// The routes whose bodies are files: the image upload and the imports.
bool TakesUpload(const http::HttpRequest& head) {
  if (head.method != "POST") return false;
  return head.path == "/api/v1/images/upload" ||
         (head.path.starts_with("/api/v1/") && head.path.ends_with("/import"));
}

}  // namespace

httpserver::HeaderGate Server::BodyGate() const {
  // The same steps the routes run, given the request without its body: every /api/v1
  // path but pairing and the live channel needs the station token, and all of them but
  // the login and whoami the employee's too.
  auto station = StationCheck(tokens_);
  auto employee = middleware::RequireEmployee(*db_, {"/api/v1/auth/login", "/api/v1/whoami"});
  return [station, employee](const http::HttpRequest& head) {
    httpserver::BodyPolicy policy;
    policy.limit = TakesUpload(head) ? httpserver::kBodyLimit : kJsonBodyLimit;
    const std::string& path = head.path;
    if (!path.starts_with("/api/v1/") || path == "/api/v1/handshake" || path == "/api/v1/ws") {
      return policy;
    }
    bool passed = false;
    http::Context c(head);
    c.SetChain({station, employee, [&passed](http::Context&) { passed = true; }});
    c.Run();
    if (!passed) policy.refusal = std::move(c.response());
    return policy;
  };
}

Hooks HooksOf(const http::Context& c) {
  const std::any* server = c.Get(kServerKey);
  if (server == nullptr) return {};
  const auto* s = std::any_cast<const Server*>(server);
  return s != nullptr && *s != nullptr ? (*s)->CurrentHooks() : Hooks{};
}

std::shared_ptr<http::Router> Server::SetupRouter() {
  auto router = std::make_shared<http::Router>();
  router->Use(Recovery);
  router->Use(RequestLog);
  if (config_.EnableCORS) router->Use(Cors(config_.AllowedOrigins));

  router->Handle("GET", "/health", {[this](http::Context& c) {
                   Json data = Json::object();
                   data["status"] = "healthy";
                   data["server_id"] = server_id_;
                   data["version"] = version_;
                   // Same status code and shape, so discovery still finds the server;
                   // whoever reads the answer learns the database is not to be trusted.
                   if (auto damage = database::DatabaseDamage()) {
                     data["status"] = "degraded";
                     data["reason"] = fmt::format("{}: {}", database::kDatabaseDamagedText,
                                                  damage->reason);
                   }
                   c.JSON(200, OkBody(data));
                 }},
                 /*non_blocking=*/true);
  router->Handle("GET", "/ping", {[](http::Context& c) { c.JSON(200, OkBody("pong")); }},
                 /*non_blocking=*/true);

  // Outside the /api/v1 group: the socket's first frame is its authentication.
  router->Handle("GET", "/api/v1/ws", {ws_->Handler()}, /*non_blocking=*/true);
  // Pairing is how a station gets its token, so neither token check applies to it.
  router->Handle("POST", "/api/v1/handshake",
                 {middleware::RateLimitFailures(handshake_limiter_),
                  [this](http::Context& c) { handleHandshake(c); }});

  auto station = StationCheck(tokens_);
  auto whoami = router->Group("/api/v1", {station});
  whoami.Handle("GET", "/whoami", {[](http::Context& c) {
                  Json data = Json::object();
                  data["account_id"] = c.GetString("account_id");
                  data[std::string(deviceauth::kInstallationIdKey)] =
                      c.GetString(deviceauth::kInstallationIdKey);
                  c.JSON(200, OkBody(data));
                }},
                /*non_blocking=*/true);

  auto api = router->Group("/api/v1",
                           {station, middleware::RequireEmployee(*db_, {"/api/v1/auth/login"}),
                            [this](http::Context& c) {
                              c.Set(std::string(kServerKey), static_cast<const Server*>(this));
                            }});
  if (options_.register_routes) options_.register_routes(api, *db_, *hub_);
  RegisterImageRoutes(*router, station, api);
  RegisterBackupRoutes(api);
  return router;
}

}  // namespace norvessa::server
