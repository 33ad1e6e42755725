#pragma once

// The clinic server inside the desktop process: its manager (made once by the App), its
// status, its two TLS listeners (LAN address and loopback) and its own routes.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/pool.h"
#include "core/http/http.h"
#include "core/middleware/middleware.h"
#include "modules/deviceauth/jwt_manager.h"
#include "modules/deviceauth/manager.h"
#include "modules/httpserver/limits.h"
#include "modules/imagestore/imagestore.h"
#include "modules/server/announcer.h"
#include "modules/server/discovery.h"
#include "modules/server/handshake_request.h"
#include "modules/server/images.h"
#include "modules/server/websocket_handlers.h"
#include "modules/server/websocket_hub.h"

namespace norvessa::httpserver {
class HttpServer;
}

namespace norvessa::server {

inline constexpr std::string_view kStatusStopped = "stopped";
inline constexpr std::string_view kStatusStarting = "starting";
inline constexpr std::string_view kStatusRunning = "running";
inline constexpr std::string_view kStatusStopping = "stopping";
inline constexpr std::string_view kStatusError = "error";

struct ServerConfig {
  int Port = 8080;
  std::string Host;
  bool EnableCORS = true;
  std::vector<std::string> AllowedOrigins{"http://localhost:5173", "http://localhost:3000"};
};

struct ServerInfo {
  std::string Status;
  int Port = 0;
  std::string Host;
  std::optional<std::string> StartTime;
  int PID = 0;
  std::string Address;
  bool IsRunning = false;

  NV_JSON_FIELDS(ServerInfo, NV_FIELD("status", Status), NV_FIELD("port", Port),
                 NV_FIELD("host", Host), NV_FIELD_OMITEMPTY("start_time", StartTime),
                 NV_FIELD("pid", PID), NV_FIELD("address", Address),
                 NV_FIELD("is_running", IsRunning))
};

// The body of the server's own answers.
struct ServerResponse {
  bool Success = false;
  std::string Message;
  Json Data;
  std::string Error;
  Json ToJson() const;
};

// The server station's sync engine, for the retry and dismissal of rows that failed to
// sync: every station's page lists the server station's rows, so these act there. Each
// answers the engine's refusal as an error.
struct SyncRetryHooks {
  using Operation = std::function<Status(const std::string& entity_type, const std::string& id)>;
  Operation retry_quarantined;
  Operation dismiss_quarantined;
  Operation retry_held;
  Operation dismiss_held;
};

// Hooks the App sets once before the server is first made.
struct Hooks {
  std::function<void()> on_local_write;
  std::function<bool(const std::string& filename)> image_fetcher;
  std::function<Json()> backup_runner;
  std::function<Json(const std::string& employee_token, const std::string& password)>
      transferable_backup_maker;
  std::function<Json()> backup_history_lister;
  std::function<Json()> nag_days_getter;
  std::function<Json(const std::string& employee_token, std::int64_t days)> nag_days_setter;
  SyncRetryHooks sync_retry;
};

// The hooks of the server answering `c`, for the domains' routes: every request of the
// /api/v1 group carries its server. Empty hooks outside a server's request.
Hooks HooksOf(const http::Context& c);

// Registers the domains' routes on the main /api/v1 group (station and employee checks
// already installed); run at every start, with the server's hub as the broadcaster.
using RouteRegistrar = std::function<void(http::RouterGroup& api, database::Pool& pool,
                                          broadcast::Broadcaster& broadcaster)>;

struct ServerOptions {
  std::filesystem::path data_dir;  // empty: the program's data folder
  std::shared_ptr<Announcer> announcer = std::make_shared<DisabledAnnouncer>();
  // When set, makes the announcer from the server's identifier and version, in place of
  // `announcer` (the program passes NewDiscoveryBroadcaster).
  std::function<std::shared_ptr<Announcer>(const std::string& server_id,
                                           const std::string& version)>
      make_announcer;
  // What discovery reaches; empty members mean the real network (tests set them all).
  DiscoveryEnv discovery;
  // Receives the host of the server DiscoverServers hands back first (the App passes the
  // relay's AllowDiscoveredOrigin).
  std::function<void(const std::string& host)> allow_discovered_origin;
  RouteRegistrar register_routes;
  // I/O threads, each with its own connections; 0: one per core, from 2 to 8.
  int io_threads = 0;
  int worker_threads = 8;
  std::chrono::milliseconds shutdown_limit{10'000};
  std::chrono::milliseconds restart_pause{500};
  WebSocketOptions websocket;
  // The pairing route's clock (its window and its replay memory).
  std::shared_ptr<const Clock> clock = SystemClock::Shared();
  // The process's image store (the App's); null: one over `data_dir` for the current user.
  std::shared_ptr<imagestore::ImageStore> image_store;
  // Connections per client address and in all, and the size of a request's headers.
  httpserver::Limits limits;
  // Where the listener counts what it took in; null: counters of its own.
  std::shared_ptr<httpserver::Counters> counters;
};

// The body of a request to a JSON route; the image upload and the import routes take up
// to the listener's whole limit.
inline constexpr std::uint64_t kJsonBodyLimit = 1024 * 1024;

class Runtime;
namespace detail {
using httpserver::HttpServer;
class WebSocketEndpoint;
}  // namespace detail

class Server {
 public:
  // `device` issues and checks the station session tokens and answers pairings.
  static Result<std::unique_ptr<Server>> New(std::shared_ptr<deviceauth::Manager> device,
                                             std::string version, database::Pool& pool,
                                             ServerOptions options = {});
  ~Server();

  Result<ServerInfo> Start(int port, const std::string& host);
  Status Stop();
  Status Restart(int port, const std::string& host);
  ServerInfo GetServerInfo() const;
  std::string GetStatus() const;
  bool IsRunning() const;
  std::string GetServerID() const { return server_id_; }
  // Discover with the given browse window; the first server found becomes the relay's
  // allowed destination.
  Result<std::vector<DiscoveryInfo>> DiscoverServers(std::chrono::milliseconds window,
                                                     const std::vector<std::string>& extra_hosts);

  void SetHooks(Hooks hooks) {
    hub_->SetOnLocalWrite(hooks.on_local_write);
    std::unique_lock lock(mu_);  // requests read the hooks while they are set
    hooks_ = std::move(hooks);
  }
  // One hub for the server's whole life: sockets already upgraded outlive a stop.
  const std::shared_ptr<Hub>& hub() const { return hub_; }
  const Hooks& hooks() const { return hooks_; }
  // A copy taken under the lock, for requests that run while the hooks may be set.
  Hooks CurrentHooks() const;
  const std::string& image_dir() const { return image_dir_; }
  imagestore::ImageStore& images() { return *images_; }
  std::shared_ptr<middleware::IPRateLimiter> handshake_limiter() const {
    return handshake_limiter_;
  }

 private:
  Server() = default;
  // POST /api/v1/handshake.
  void handleHandshake(http::Context& c);
  // GET /images/:filename (station only); upload, delete and list under /api/v1/images.
  void RegisterImageRoutes(http::Router& router, const http::Handler& station,
                           http::RouterGroup& api);
  void handleUploadImage(http::Context& c);
  void handleGetImage(http::Context& c);
  void handleDeleteImage(http::Context& c);
  void handleListImages(http::Context& c);
  std::function<bool(const std::string&)> ImageFetcher() const;
  // POST run, POST transferable, GET runs, GET and POST nag-days under /api/v1/backup.
  void RegisterBackupRoutes(http::RouterGroup& api);
  // True when `nonce` was not seen in the last kHandshakeWindow (and is now recorded).
  bool recordHandshakeNonce(const std::string& nonce);
  std::shared_ptr<http::Router> SetupRouter();
  // Judges a request from its line and headers, before its body is read: the station and
  // employee checks its route runs, and the size its body may have.
  httpserver::HeaderGate BodyGate() const;
  ServerInfo InfoLocked() const;
  void SetStatus(std::string_view status);

  mutable std::shared_mutex mu_;
  std::shared_ptr<detail::HttpServer> http_server_;
  std::shared_ptr<http::Router> router_;
  ServerConfig config_;
  std::string status_{kStatusStopped};
  std::optional<std::chrono::system_clock::time_point> start_time_;
  int pid_ = 0;
  std::string server_id_;
  std::shared_ptr<deviceauth::Manager> device_;
  std::shared_ptr<deviceauth::JWTManager> tokens_;
  std::string version_;
  database::Pool* db_ = nullptr;
  std::filesystem::path data_dir_;
  std::string cert_der_;  // the certificate the listeners present, under mu_
  std::string image_dir_;
  std::shared_ptr<imagestore::ImageStore> images_;
  Hooks hooks_;
  std::shared_ptr<middleware::IPRateLimiter> handshake_limiter_;
  std::mutex handshake_mu_;
  std::map<std::string, TimePoint, std::less<>> seen_handshakes_;  // nonce -> first seen
  std::shared_ptr<Hub> hub_ = Hub::NewHub();
  ServerOptions options_;
  std::unique_ptr<Runtime> runtime_;
  // Made with the runtime, kept with it: the sockets it took over outlive a stop.
  std::shared_ptr<detail::WebSocketEndpoint> ws_;
  std::vector<std::jthread> serving_;
  std::unique_ptr<Discovery> discovery_;
};

class ServerAppManager {
 public:
  ServerAppManager(std::shared_ptr<deviceauth::Manager> device, std::string version,
                   database::Pool& pool, ServerOptions options = {});

  Result<ServerInfo> StartServer(int port, const std::string& host);
  Status StopServer(const std::string& employee_token);
  Status RestartServer(const std::string& employee_token, int port, const std::string& host);
  Result<ServerInfo> GetServerInfo();
  Result<bool> IsServerRunning();
  Result<std::string> GetServerStatus();
  Result<std::string> GetServerID();
  // The servers on the local network (browse window of three seconds); `extra_hosts` are
  // the addresses of servers known before, most recent first.
  Result<std::vector<DiscoveryInfo>> DiscoverServers(const std::vector<std::string>& extra_hosts);

  // The server's hub, for announcements made outside a request (the notification
  // scanner's alerts). Makes the server object on first use, whether or not it runs;
  // nothing when it cannot be made.
  std::shared_ptr<broadcast::Broadcaster> Broadcaster();

  void SetOnLocalWrite(std::function<void()> hook);
  void SetImageFetcher(std::function<bool(const std::string&)> hook);
  void SetBackupRunner(std::function<Json()> hook);
  void SetTransferableBackupMaker(std::function<Json(const std::string&, const std::string&)> hook);
  void SetBackupHistoryLister(std::function<Json()> hook);
  void SetNagDaysGetter(std::function<Json()> hook);
  void SetNagDaysSetter(std::function<Json(const std::string&, std::int64_t)> hook);
  void SetSyncRetryHooks(SyncRetryHooks hooks);

  // The station's own image folder and images key, whether or not the server runs.
  Result<bool> CheckLocalImageExists(const std::string& filename);
  // The decrypted bytes as "[137,80,...]".
  Result<std::string> ReadLocalImage(const std::string& filename);
  // `data`: a JSON array of bytes (or a base64 string); failures are inside the result.
  Result<ImageSaveResult> SaveImageToLocal(const std::string& filename, const std::string& data);
  // Empty for an unsafe name; the file need not exist.
  Result<std::string> GetLocalImagePath(const std::string& filename);
  Result<std::string> GetImageURL(const std::string& filename);

 private:
  Result<Server*> GetOrCreateServer();
  bool SetupComplete();
  Status RequireAdmin(const std::string& employee_token);
  template <class F>
  void SetHook(F apply);

  std::shared_mutex mu_;
  std::unique_ptr<Server> server_;
  std::shared_ptr<deviceauth::Manager> device_;
  std::string version_;
  database::Pool* db_;
  Hooks hooks_;
  ServerOptions options_;
};

}  // namespace norvessa::server
