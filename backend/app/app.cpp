#include "app.h"

#include <utility>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/database/damage.h"
#include "core/database/open.h"
#include "modules/api/trusted_origins.h"
#include "modules/autostart/autostart.h"
#include "modules/crashreport/report.h"
#include "modules/crashreport/task_runner.h"
#include "modules/deviceauth/build_settings.h"
#include "modules/deviceauth/cert_pins.h"
#include "modules/deviceauth/pairing_transport.h"
#include "modules/logger/logger.h"
#include "routes/notifications/scanner.h"
#include "modules/server/discovery.h"
#include "modules/sync/client.h"
#include "modules/backup/restore_apply.h"
#include "modules/sync/kinds/kinds.h"
#include "modules/wsclient/bridge_events.h"
#include "platform/process/process.h"
#include "routes/drugs/restore_reseed.h"
#include "routes/notifications/services.h"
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

namespace {

// How the program's own calls to the cloud service (update check and download, support, log
// submission) check its certificate: the system's trust store, or the CA file that the
// run-time settings name, as the sync engine does.
// What every cloud caller trusts: the system's store, and beside it the CA the run-time
// cloud settings name. A CA file that cannot be read leaves the system's store alone.
httpclient::Trust CloudTrust() {
  auto pem = deviceauth::ReadCloudCa(deviceauth::CurrentCloudSettings());
  if (!pem) {
    LOG("cloud: {}", pem.error().message);
    return httpclient::Trust::System();
  }
  return *pem ? httpclient::Trust::SystemPlusCa(std::move(**pem)) : httpclient::Trust::System();
}

}  // namespace

Result<std::unique_ptr<App>> NewApp(database::Pool& pool, std::string version, std::string endpoint,
                                    AppOptions options) {
  // The data directory and the settings store's folder inside it.
  std::filesystem::path data_dir = options.data_dir;
  if (data_dir.empty()) {
    auto found = DataDirectory();
    data_dir = found ? *found : std::filesystem::path("norvessa");
  }
  const auto device_dir = data_dir / kDeviceFolderName;
  const auto storage_dir = data_dir / kStorageFolderName;
  NV_RETURN_IF_ERROR(EnsureDir(device_dir, 0700));

  auto opened = storage::NewStorageService(
      storage_dir, options.protector != nullptr ? *options.protector : protect::CurrentUser());
  if (!opened) {
    return Fail(
        MakeError(std::string(kStorageFailureText) + opened.error().message, opened.error().kind));
  }
  std::shared_ptr<storage::StorageService> storage = std::move(*opened);

  auto routes = routes::NewRoutes(pool);

  // Pairing, the relay and the WebSocket client hold every clinic server to the
  // certificate accepted when pairing with it; that record must never be silently
  // forgotten, so one that cannot be read ends the start.
  auto pins = deviceauth::CertPins::Open(deviceauth::CertPins::PathIn(data_dir));
  if (!pins) return Fail(Wrap("failed to read the paired server certificates", pins.error()));

  // The device identity, read from its folder, with the account's credentials from the
  // settings store. The services receive one instance; the App exposes a second over the
  // same key file, each with its own session-token secret.
  auto make_manager = [&] {
    deviceauth::ManagerOptions manager_options;
    manager_options.credentials = std::make_shared<storage::CredentialsProvider>(storage);
    manager_options.transport = std::make_shared<deviceauth::HttpPairingTransport>(
        std::shared_ptr<api::APIClient>(api::NewAPIClient(*pins)), *pins);
    manager_options.protector = options.protector;
    manager_options.machine_id = options.machine_id;
    return deviceauth::NewManager(device_dir, endpoint, std::move(manager_options));
  };
  auto services_device = make_manager();
  // Crash reports sign with the same identity and credentials instead of opening the
  // secrets store a second time.
  crashreport::ReportOptions report_options;
  report_options.manager = services_device;
  crashreport::SetReportOptions(std::move(report_options));

  // One image store for the process: the server's routes and the local image operations
  // now, sync and backups later, all see one images key.
  auto images = std::make_shared<imagestore::ImageStore>(
      data_dir, options.protector != nullptr ? *options.protector : protect::CurrentUser());
  server::ServerOptions server_options = options.server;
  if (server_options.data_dir.empty()) server_options.data_dir = data_dir;
  server_options.image_store = images;
  auto server = std::make_unique<server::ServerAppManager>(services_device, version, pool,
                                                           std::move(server_options));

  auto device = make_manager();
  auto printers = std::make_unique<system::PrinterApp>(options.spooler ? options.spooler
                                                                       : platform::CupsSpooler());

  auto api = api::NewApiApp(*pins);

  // The live channel to the clinic server: the relay's destination check, and the
  // certificate recorded at pairing.
  wsclient::Options ws_options;
  ws_options.origin_allowed = [](const std::string& url) { return api::IsOriginAllowed(url); };
  ws_options.pinned_cert_sha256 = [pins = *pins](const std::string& address) {
    return pins->Lookup(address);
  };
  auto ws = wsclient::WSClientApp::NewWSClientApp(std::move(ws_options));

  // Log submission as this station's account, to the endpoint without trailing "/".
  logviewer::SubmissionTarget target;
  target.credentials = [services_device] { return services_device->Credentials(); };
  const httpclient::Trust cloud_trust = CloudTrust();
  target.trust = cloud_trust;
  target.server_url = endpoint;
  while (!target.server_url.empty() && target.server_url.back() == '/') {
    target.server_url.pop_back();
  }
  target.machine_id = [services_device]() -> Result<std::string> {
    NV_ASSIGN_OR_RETURN(auto id, services_device->GetDeviceID());
    return id.MachineID;
  };
  auto logs = std::make_unique<logviewer::LogsApp>(std::move(target), data_dir);

  // The scanner reads the station's role from the secrets store at each pass and announces
  // new notifications through the clinic server's hub, made on first use even when the
  // server is not running.
  server::ServerAppManager* server_manager = server.get();
  auto scanner = std::make_unique<notifications::Scanner>(
      std::make_shared<routes::notifications::NotificationService>(pool), storage, data_dir,
      [server_manager] { return server_manager->Broadcaster(); });

  std::unique_ptr<App> app(new App());
  app->version_ = std::move(version);
  app->db_ = &pool;
  app->device_ = std::move(device);
  app->discovery_ = std::make_unique<network::DiscoveryService>();
  app->printers_ = std::move(printers);
  app->storage_ = std::move(storage);
  app->api_ = std::move(api);
  app->routes_ = std::move(routes);
  app->images_ = std::move(images);
  app->server_ = std::move(server);
  app->ws_ = std::move(ws);
  app->logs_ = std::move(logs);
  app->scanner_ = std::move(scanner);

  // Every station syncs its own database. Its client speaks to the endpoint NewApp is
  // given, trusting the CA the cloud settings name.
  sync::ClientOptions sync_client;
  if (auto from_settings = sync::CloudClientOptions(app->version_, services_device)) {
    sync_client = std::move(*from_settings);
  } else {
    LOG("sync: {}", from_settings.error().message);
    sync_client.app_version = app->version_;
    sync_client.keys = sync::KeysOf(services_device);
  }
  sync_client.server_url = endpoint;
  app->cloud_ = std::make_unique<sync::Client>(sync_client);
  sync::EngineOptions sync_options;
  sync_options.waits = sync::WaitsFromSetting(deviceauth::CurrentCloudSettings().sync_test_waits);
  sync_options.timer = options.sync_timer;
  sync_options.clock = options.sync_clock;
  // The engine and the image route share one store: a fetched blob lands where the route
  // reads it.
  sync_options.images = app->images_;
  if (auto st = sync::RegisterKinds(sync_options.kinds); !st) {
    LOG("sync: {}", st.error().message);
  }
  // The loop is one of the App's tasks: StopTasks ends it with the others.
  sync_options.start_task = [self = app.get()](std::string name,
                                               std::function<void(std::stop_token)> body) {
    self->StartTask(std::move(name), std::move(body));
  };
  sync::CredentialsSource sync_credentials = [services_device]() -> Result<sync::CallCredentials> {
    NV_ASSIGN_OR_RETURN(auto creds, services_device->Credentials());
    return sync::CallCredentials{creds.AccountID, creds.APIKey, creds.InstallationID};
  };
  // The cloud restore's own client speaks to the same endpoint with the same trust.
  sync::ClientOptions restore_client = sync_client;
  auto engine = sync::NewEngine(pool, data_dir, sync_credentials, std::move(sync_client),
                                std::move(sync_options));
  sync::Engine* sync_engine = engine.get();
  server_manager->SetOnLocalWrite([sync_engine] { sync_engine->TriggerSync(); });
  // Every station's conflicts page lists the server station's failed rows: its retry and
  // dismissal reach this engine through the clinic server's routes.
  server::SyncRetryHooks sync_retry;
  sync_retry.retry_quarantined = [sync_engine](const std::string& type, const std::string& id) {
    return sync_engine->RetryQuarantined(type, id);
  };
  sync_retry.dismiss_quarantined = [sync_engine](const std::string& type, const std::string& id) {
    return sync_engine->DismissQuarantined(type, id);
  };
  sync_retry.retry_held = [sync_engine](const std::string& type, const std::string& id) {
    return sync_engine->RetryHeld(type, id);
  };
  sync_retry.dismiss_held = [sync_engine](const std::string& type, const std::string& id) {
    return sync_engine->DismissHeld(type, id);
  };
  server_manager->SetSyncRetryHooks(std::move(sync_retry));
  server_manager->SetImageFetcher([sync_engine](const std::string& file_name) {
    return sync_engine->FetchAndCacheImageBlob(file_name);
  });
  app->sync_ = std::move(engine);
  sync::RestoreServiceOptions restore_options;
  restore_options.data_dir = data_dir;
  restore_options.reseed = routes::drugs::CloudRestoreReseed(pool);
  restore_options.kinds = &sync_engine->kinds();
  app->restore_ = sync::NewRestoreService(pool, std::move(sync_credentials),
                                          std::move(restore_client), std::move(restore_options));

  // The backups of this station; on the server station the clinic server's routes reach
  // the same methods, so other stations run and list the backups where the records are.
  App* self = app.get();
  backup::ModuleOptions backup_options;
  backup_options.protector = options.protector;
  backup_options.installation_id = [services_device]() -> std::string {
    auto id = services_device->GetDeviceID();
    return id ? id->MachineID : std::string();
  };
  backup_options.credentials = [services_device] { return services_device->Credentials(); };
  backup_options.images = app->images_;
  app->backup_ = backup::NewModule(
      pool, data_dir, app->version_, [self] { return self->restartApplication(); },
      [server_manager] { return server_manager->IsServerRunning().value_or(false); },
      std::move(backup_options));
  backup::Module* backups = app->backup_.get();
  server_manager->SetBackupRunner([backups] { return jsonrec::ToJson(backups->RunBackupNow()); });
  server_manager->SetTransferableBackupMaker(
      [backups](const std::string& token, const std::string& password) {
        return jsonrec::ToJson(backups->GenerateTransferableBackup(token, password));
      });
  server_manager->SetBackupHistoryLister(
      [backups] { return jsonrec::ToJson(backups->ListBackupRuns()); });
  server_manager->SetNagDaysGetter(
      [backups] { return jsonrec::ToJson(backups->GetTransferableBackupNagDays()); });
  server_manager->SetNagDaysSetter([backups](const std::string& token, std::int64_t days) {
    return jsonrec::ToJson(backups->SetTransferableBackupNagDays(token, days));
  });

  // The self-update: the endpoint without trailing "/", the App's quit, and its pre-update
  // backup. Only the key built into the program verifies a release.
  update::UpdaterOptions updater_options = options.updater;
  updater_options.public_key.clear();
  if (updater_options.trust.mode == httpclient::Trust::Mode::kSystem) updater_options.trust = cloud_trust;
  // No update while a restore is being prepared (its restart would apply it half staged)
  // or a cloud restore runs (its restart would cut the run short).
  if (!updater_options.restore_busy) {
    sync::RestoreService* cloud_restore = app->restore_.get();
    updater_options.restore_busy = [backups, cloud_restore] {
      return backups->RestorePreparing() || cloud_restore->Running();
    };
  }
  if (!updater_options.start_task) {
    updater_options.start_task = [self](std::string name, std::function<void()> body) {
      self->StartTask(std::move(name), [body = std::move(body)](std::stop_token) { body(); });
    };
  }
  app->updater_ = update::NewUpdaterApp(
      app->version_, endpoint, [self] { self->QuitApplication(); },
      [self] { return self->backupBeforeUpdate(); }, std::move(updater_options));

  // The support chat, signed as this station; its outbox lives in the data directory.
  support::SupportAppOptions support_options;
  support_options.client.app_version = app->version_;
  support_options.client.trust = cloud_trust;
  app->support_ =
      support::NewSupportApp(data_dir, services_device, endpoint, std::move(support_options));
  app->data_dir_ = std::move(data_dir);
  app->endpoint_ = std::move(endpoint);
  app->options_ = std::move(options);
  return app;
}

App::~App() {
  {
    std::lock_guard lock(damage_hook_->mu);
    damage_hook_->app = nullptr;
  }
  StopTasks();
}

void App::StartTask(std::string name, std::function<void(std::stop_token)> body) {
  if (options_.task_started) options_.task_started(name);
  auto thread = crashreport::RunGuarded(std::move(name), std::move(body));
  std::lock_guard lock(tasks_mu_);
  tasks_.push_back(std::move(thread));
}

void App::StopTasks() {
  // A backup still running is interrupted first: the pool closes after it has returned.
  if (backup_) backup_->Shutdown();
  ctx_.store(nullptr);
  if (support_) support_->Shutdown();  // its live channel, and the window's events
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
  if (started_.exchange(true)) return;  // runs once
  ctx_.store(&ctx);
  printers_->Startup(&ctx.Events());
  updater_->Startup(&ctx.Events());
  ws_->Startup(std::make_shared<wsclient::BridgeEvents>(ctx.Events()));
  support_->Startup(&ctx.Events());
  routes_->Startup(ctx.Dialogs());

  ctx.StartTray([this] { QuitApplication(); });

  singleinstance::TaskStarter start = [this](std::string name, std::function<void()> body) {
    StartTask(std::move(name), [body = std::move(body)](std::stop_token) { body(); });
  };
  auto listener = singleinstance::Listen([&ctx] { ctx.Show(); }, start, options_.instance);
  {
    std::lock_guard lock(tasks_mu_);
    listener_ = std::move(listener);
  }

  scanner_->Startup([this](std::string name, std::function<void(std::stop_token)> body) {
    StartTask(std::move(name), std::move(body));
  });

  // The mark is set on whatever thread met the damage, perhaps inside a transaction: the
  // notice is written from a task of its own.
  {
    std::lock_guard lock(damage_hook_->mu);
    damage_hook_->app = this;
  }
  database::OnDatabaseDamage([hook = damage_hook_](const database::DamageReport& report) {
    std::lock_guard lock(hook->mu);
    if (hook->app == nullptr) return;
    App* app = hook->app;
    app->StartTask("database damage notice",
                   [app, report](std::stop_token) { app->scanner_->RaiseDatabaseDamage(report); });
  });
  StartTask("database check", [this](std::stop_token stop) {
    database::RunDailyQuickCheck(
        stop,
        [this] {
          auto mode = storage_->GetSecret(notifications::kServerModeSecret);
          return mode && *mode == "server";
        },
        options_.protector != nullptr ? *options_.protector : protect::CurrentUser());
  });
  backup_->Startup({&ctx.Events(), [this] { QuitApplication(); },
                    [this](std::string name, std::function<void(std::stop_token)> body) {
                      StartTask(std::move(name), std::move(body));
                    },
                    ctx.Dialogs()});
  restore_->Startup(&ctx.Events());
  reconcileAfterRestoreIfNeeded(ctx);

  // Migrations have run and the window's start-up is done: a new version has started.
  if (auto confirmed = updater_->ConfirmStarted(); !confirmed) {
    log::Write("update: failed to record the new version's start: " + confirmed.error().message);
  }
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

Status App::backupBeforeUpdate() {
  if (!server_->IsServerRunning().value_or(false)) return Ok();
  backup::RunAnswer answer = backup_->RunBackupNow();
  if (!answer.success) return Failf("{}", answer.error);
  return Ok();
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

void App::reconcileAfterRestoreIfNeeded(WindowContext&) {
  const auto [pending, cross_device] = backup::NeedsPostRestoreReconcile(data_dir_);
  if (!pending) {
    sync_->Startup();
    return;
  }
  StartTask("post-restore reconciliation", [this, cross_device = cross_device](std::stop_token) {
    auto warn = [](std::string_view msg, const Error& error) {
      log::Entry(log::Level::kWarn, msg, {{"error", error.message}});
    };
    // A bundle of this station keeps its own newer rows as conflicts for review; after a
    // recovery onto another computer the cloud's copy simply applies.
    if (Status st = restore_->restoreFromCloud(!cross_device); !st) {
      warn("post-restore cloud reconciliation failed, will retry next launch", st.error());
    } else if (Status cleared = backup::ClearPostRestoreReconcileMarker(data_dir_); !cleared) {
      warn("failed to clear post-restore reconcile marker", cleared.error());
    }
    // The restored database holds rows this station removed after the bundle was made: every
    // deletion record of the account, its own included, is pulled again and carried out.
    if (Status reset = sync_->ResetDeletionsPullCursor(); !reset) {
      warn("failed to reset the deletion records' pull cursor after a restore", reset.error());
    }
    sync_->Startup();
  });
}

double App::GetClockSkewSeconds() const { return sync_->ClockSkewSeconds(); }

Status App::RetryQuarantinedRow(const std::string& entity_type, const std::string& uuid) {
  return sync_->RetryQuarantined(entity_type, uuid);
}

Status App::DismissQuarantinedRow(const std::string& entity_type, const std::string& uuid) {
  return sync_->DismissQuarantined(entity_type, uuid);
}

Result<sync::AccountCheck> App::CheckCloudAccount(const std::string& account_id,
                                                  const std::string& api_key) {
  NV_ASSIGN_OR_RETURN(auto creds, device_->credentials_provider()->Candidate(account_id, api_key));
  return sync::CheckAccount(*cloud_, {creds.AccountID, creds.APIKey, creds.InstallationID});
}

Json App::GetSystemInfo() {
  Json info = Json::object();
  auto device_id = device_->GetDeviceID();
  info["device_id"] = device_id ? jsonrec::ToJson(*device_id) : Json();
  info["network_info"] = jsonrec::ToJson(discovery_->GetCurrentNetworkInfo());
  auto printers = printers_->ListPrinters();
  const std::size_t count = printers ? printers->size() : 0;
  info["printers_available"] = count > 0;
  info["printers_count"] = count;
  auto server_info = server_->GetServerInfo();
  info["server"] = server_info ? jsonrec::ToJson(*server_info) : Json();
  return info;
}

}  // namespace norvessa::backend
