#include "app.h"

#include <utility>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "modules/api/trusted_origins.h"
#include "modules/autostart/autostart.h"
#include "modules/crashreport/task_runner.h"
#include "modules/deviceauth/cert_pins.h"
#include "modules/logger/logger.h"
#include "modules/server/discovery.h"
#include "modules/system/machine_id.h"
#include "platform/process/process.h"
#include "routes/registry.h"
#include "window_fit.h"

#ifndef NORVESSA_BUILD_TYPE
#define NORVESSA_BUILD_TYPE "dev"
#endif

namespace norvessa::backend {

std::string_view BuildType() { return NORVESSA_BUILD_TYPE; }

server::ServerOptions ProgramServerOptions() {
  server::ServerOptions options;
  options.register_routes = routes::RegisterAllRoutes;
  options.make_announcer = [](const std::string& server_id, const std::string& version) {
    return std::shared_ptr<server::Announcer>(server::NewDiscoveryBroadcaster(server_id, version));
  };
  options.allow_discovered_origin = [](const std::string& host) {
    api::AllowDiscoveredOrigin(host);
  };
  return options;
}

Result<std::unique_ptr<App>> NewApp(database::Pool& pool, std::string version,
                                    std::string endpoint, AppOptions options) {
  // The data directory and the settings store's folder inside it.
  std::filesystem::path data_dir = options.data_dir;
  if (data_dir.empty()) {
    auto found = DataDirectory();
    data_dir = found ? *found : std::filesystem::path("norvessa");
  }
  const auto storage_dir = data_dir / kStorageFolderName;

  auto storage = storage::NewStorageService(
      storage_dir, options.protector != nullptr ? *options.protector : protect::CurrentUser());
  if (!storage) {
    return Fail(MakeError(std::string(kStorageFailureText) + storage.error().message,
                          storage.error().kind));
  }

  auto routes = routes::NewRoutes(pool);

  // The server manager lazily makes the clinic server; its station session tokens are
  // signed under a secret drawn for this process.
  auto server = std::make_unique<server::ServerAppManager>(
      std::make_shared<deviceauth::JWTManager>(), version, pool, options.server);

  // The relay checks the clinic server against the certificate accepted at pairing, from
  // the station's record, which must not be silently forgotten when it cannot be read.
  auto pins = deviceauth::CertPins::Open(deviceauth::CertPins::PathIn(data_dir));
  if (!pins) return Fail(Wrap("failed to read the paired server certificates", pins.error()));
  auto api = api::NewApiApp(*pins);

  auto logs = std::make_unique<logviewer::LogsApp>(data_dir);

  std::unique_ptr<App> app(new App());
  app->version_ = std::move(version);
  app->db_ = &pool;
  app->discovery_ = std::make_unique<network::DiscoveryService>();
  app->storage_ = std::move(*storage);
  app->api_ = std::move(api);
  app->routes_ = std::move(routes);
  app->server_ = std::move(server);
  app->logs_ = std::move(logs);
  app->data_dir_ = std::move(data_dir);
  app->endpoint_ = std::move(endpoint);
  app->options_ = std::move(options);
  return app;
}

App::~App() { StopTasks(); }

void App::StartTask(std::string name, std::function<void(std::stop_token)> body) {
  auto thread = crashreport::RunGuarded(std::move(name), std::move(body));
  std::lock_guard lock(tasks_mu_);
  tasks_.push_back(std::move(thread));
}

void App::StopTasks() {
  std::shared_ptr<singleinstance::Listener> listener;
  std::vector<std::jthread> tasks;
  {
    std::lock_guard lock(tasks_mu_);
    listener = std::move(listener_);
    tasks = std::move(tasks_);
  }
  if (listener) listener->Close();
  tasks.clear();  // each thread is asked to stop and joined
}

void App::Startup(WindowContext& ctx) {
  WindowContext* expected = nullptr;
  if (!ctx_.compare_exchange_strong(expected, &ctx)) return;  // runs once

  ctx.StartTray([this] { QuitApplication(); });

  singleinstance::TaskStarter start = [this](std::string name, std::function<void()> body) {
    StartTask(std::move(name), [body = std::move(body)](std::stop_token) { body(); });
  };
  auto listener = singleinstance::Listen([&ctx] { ctx.Show(); }, start, options_.instance);
  std::lock_guard lock(tasks_mu_);
  listener_ = std::move(listener);
}

void App::DomReady(WindowContext& ctx) { ctx.Apply(FitWindowToScreen(ctx.Screens())); }

bool App::BeforeClose(WindowContext& ctx) {
  bool confirmed = false;
  {
    std::lock_guard lock(quit_mu_);
    confirmed = quit_confirmed_;
    quit_confirmed_ = false;
  }
  if (confirmed) return false;
  ctx.Hide();
  return true;
}

void App::QuitApplication() {
  {
    std::lock_guard lock(quit_mu_);
    quit_confirmed_ = true;
  }
  if (WindowContext* ctx = ctx_.load()) ctx->Quit();
}

Result<bool> App::restartApplication() {
  if (options_.build_type == kProductionBuildType) {
    auto started = options_.start_restart_helper ? options_.start_restart_helper()
                                                 : singleinstance::StartRestartHelper();
    if (!started) return Fail(started.error());
    QuitApplication();
    return true;
  }
  QuitApplication();
  return false;
}

void App::LogFrontendError(const std::string& context, const std::string& message) {
  logger::LogFrontendError(context, message);
}

Status App::EnableAutostart() {
  auto path = options_.executable_path ? options_.executable_path() : platform::ExecutablePath();
  if (!path) return Fail(Wrap(kOwnPathFailureText, path.error()));
  return autostart::Enable(*path);
}

Status App::DisableAutostart() { return autostart::Disable(); }

Result<bool> App::IsAutostartEnabled() { return autostart::IsEnabled(); }

Json App::GetSystemInfo() {
  Json info = Json::object();
  auto machine_id = options_.machine_id ? options_.machine_id() : system::GetMachineID();
  if (machine_id) {
    info["device_id"] = Json{{"machine_id", *machine_id}};
  } else {
    info["device_id"] = nullptr;
  }
  info["network_info"] = jsonrec::ToJson(discovery_->GetCurrentNetworkInfo());
  auto server_info = server_->GetServerInfo();
  info["server"] = server_info ? jsonrec::ToJson(*server_info) : Json();
  return info;
}

}  // namespace norvessa::backend
