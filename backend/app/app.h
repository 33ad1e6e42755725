#pragma once

// The one bound object: it owns every service of the process for the process's life,
// hands the window context to them at Startup, starts the background tasks and decides
// whether a quit request may end the process. Its bound methods are registered by
// RegisterMethods (backend/bindings.h).

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/pool.h"
#include "modules/api/service.h"
#include "modules/backup/module.h"
#include "modules/support/support_app.h"
#include "modules/deviceauth/manager.h"
#include "modules/sync/account_check.h"
#include "modules/sync/engine.h"
#include "modules/sync/restore.h"
#include "modules/imagestore/imagestore.h"
#include "modules/logviewer/logviewer.h"
#include "modules/network/network.h"
#include "modules/server/server.h"
#include "modules/singleinstance/singleinstance.h"
#include "modules/storage/storage.h"
#include "modules/system/printers.h"
#include "modules/update/updater.h"
#include "modules/wsclient/ws_client.h"
#include "platform/printing/printing.h"
#include "core/protect/protect.h"
#include "routes/routes.h"
#include "window_context.h"

namespace norvessa::notifications {
class Scanner;
}  // namespace norvessa::notifications

namespace norvessa::backend {

// The toolkit's build type of the release preset; every other build is a development one.
inline constexpr std::string_view kProductionBuildType = "production";
std::string_view BuildType();

inline constexpr std::string_view kStorageFolderName = "storage";
// The device identity's own folder (its key file) inside the data directory.
inline constexpr std::string_view kDeviceFolderName = "device";
inline constexpr std::string_view kStorageFailureText = "Failed to initialize storage service: ";
inline constexpr std::string_view kOwnPathFailureText = "failed to resolve the app's own path";

struct AppOptions {
  // Empty: the program's data directory.
  std::filesystem::path data_dir;
  // Null: the current user's.
  protect::DataProtector* protector = nullptr;
  // The clinic server's wiring; ProgramServerOptions() is the program's.
  server::ServerOptions server;
  std::string build_type{BuildType()};
  // Empty members mean the real ones.
  std::function<Result<std::string>()> machine_id;
  std::function<Status()> start_restart_helper;
  std::function<Result<std::filesystem::path>()> executable_path;
  // The sync engine's timer and clock (its waits come from the environment's setting).
  std::shared_ptr<sync::WakeTimer> sync_timer;
  std::shared_ptr<const Clock> sync_clock;
  // The second-instance listener's address.
  singleinstance::Options instance;
  // Null: CUPS.
  std::shared_ptr<platform::PrintSpooler> spooler;
  // The updater's wiring beyond what NewApp gives it (its key is always the built-in one).
  update::UpdaterOptions updater;
  // Told each background task's name as it starts (tests follow the start-up order).
  std::function<void(std::string_view name)> task_started;
};

// The clinic server as the program runs it: every domain's routes, the real discovery
// announcer, and the relay told about the server that discovery found.
server::ServerOptions ProgramServerOptions();

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- lifecycle (called by the toolkit, not bound for the interface) ----
  // Keeps the context, hands it to the services and starts the background tasks. Once.
  void Startup(WindowContext& ctx);
  // The first window fit.
  void DomReady(WindowContext& ctx);
  // True keeps the program running (the window is hidden): only a quit that came through
  // QuitApplication lets the toolkit end its run.
  bool BeforeClose(WindowContext& ctx);
  // Ends the background tasks this App started (the shell calls it once the toolkit's run
  // has returned; tests call it to join the tasks).
  void StopTasks();

  // ---- App's own bound methods ----
  std::string GetVersion() const { return version_; }
  void QuitApplication();
  // The backup module's restart callback: in a production build starts the restart helper
  // and quits (true); elsewhere only quits (false). A helper that cannot start leaves the
  // program running and returns the error.
  Result<bool> restartApplication();
  // The updater's pre-update step: a manual backup when the clinic server runs on this
  // station, its failure an error with the backup's error text; nothing elsewhere.
  Status backupBeforeUpdate();
  void LogFrontendError(const std::string& context, const std::string& message);
  Status EnableAutostart();
  Status DisableAutostart();
  Result<bool> IsAutostartEnabled();
  Json GetSystemInfo();
  // The sync engine's, for the interface.
  double GetClockSkewSeconds() const;
  Status RetryQuarantinedRow(const std::string& entity_type, const std::string& uuid);
  Status DismissQuarantinedRow(const std::string& entity_type, const std::string& uuid);
  // Set-up's check of an account id and API key before they are kept, signed as this
  // station; fails only when either is empty or the installation id cannot be had.
  Result<sync::AccountCheck> CheckCloudAccount(const std::string& account_id,
                                               const std::string& api_key);

  // The one place the sync engine starts. After a restore from a bundle (its marker beside
  // the database) the task "post-restore reconciliation" first brings the restored
  // database up to the cloud's copy (reconcile mode unless the bundle came from another
  // computer), then removes the marker, or keeps it for the next start when the run failed,
  // and only then starts the engine, so the engine never runs beside the reconciliation.
  void reconcileAfterRestoreIfNeeded(WindowContext& ctx);

  // ---- the services, in the order the App holds them ----
  deviceauth::Manager& device() { return *device_; }
  network::DiscoveryService& discovery() { return *discovery_; }
  system::PrinterApp& printers() { return *printers_; }
  storage::StorageService& storage() { return *storage_; }
  api::ApiApp& api() { return *api_; }
  update::UpdaterApp& updater() { return *updater_; }
  routes::RoutesService& routes() { return *routes_; }
  imagestore::ImageStore& images() { return *images_; }
  server::ServerAppManager& server() { return *server_; }
  wsclient::WSClientApp& ws() { return *ws_; }
  logviewer::LogsApp& logs() { return *logs_; }
  backup::Module& backup() { return *backup_; }
  support::SupportApp& support() { return *support_; }
  sync::Engine& sync_engine() { return *sync_; }
  sync::RestoreService& restore() { return *restore_; }

  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  friend Result<std::unique_ptr<App>> NewApp(database::Pool&, std::string, std::string, AppOptions);
  App() = default;
  void StartTask(std::string name, std::function<void(std::stop_token)> body);

  std::atomic<bool> started_{false};
  // Cleared by StopTasks: the context does not outlive the toolkit's run.
  std::atomic<WindowContext*> ctx_{nullptr};
  std::string version_;
  database::Pool* db_ = nullptr;
  std::mutex quit_mu_;
  bool quit_confirmed_ = false;  // guarded by quit_mu_
  std::shared_ptr<deviceauth::Manager> device_;
  std::unique_ptr<network::DiscoveryService> discovery_;
  std::unique_ptr<system::PrinterApp> printers_;
  std::shared_ptr<storage::StorageService> storage_;
  std::unique_ptr<api::ApiApp> api_;
  std::unique_ptr<update::UpdaterApp> updater_;
  std::unique_ptr<routes::RoutesService> routes_;
  std::shared_ptr<imagestore::ImageStore> images_;
  std::unique_ptr<server::ServerAppManager> server_;
  std::unique_ptr<wsclient::WSClientApp> ws_;
  std::unique_ptr<logviewer::LogsApp> logs_;
  std::unique_ptr<backup::Module> backup_;
  std::unique_ptr<support::SupportApp> support_;
  // Made at construction, started by Startup; announces through the server's hub.
  std::unique_ptr<notifications::Scanner> scanner_;
  // Made at construction, woken by every change the hub announces, started by Startup.
  std::unique_ptr<sync::Engine> sync_;
  // The account check's own client, on the sync engine's settings.
  std::unique_ptr<sync::Client> cloud_;
  // Built beside the engine, with its own client; the reconciliation's and the interface's.
  std::unique_ptr<sync::RestoreService> restore_;

  std::filesystem::path data_dir_;
  std::string endpoint_;
  AppOptions options_;
  std::mutex tasks_mu_;
  std::vector<std::jthread> tasks_;
  std::shared_ptr<singleinstance::Listener> listener_;
  // What the database's damage listener reaches this App through; emptied before the
  // App goes, since the listener outlives it.
  struct DamageHook {
    std::mutex mu;
    App* app = nullptr;
  };
  std::shared_ptr<DamageHook> damage_hook_ = std::make_shared<DamageHook>();
};

// Builds every service once, in the order the services depend on each other. Fails only
// when the settings store cannot be opened ("Failed to initialize storage service: ..."),
// or when the device-identity folder or the station's record of paired server
// certificates cannot be made or read.
Result<std::unique_ptr<App>> NewApp(database::Pool& pool, std::string version, std::string endpoint,
                                    AppOptions options = {});

}  // namespace norvessa::backend
