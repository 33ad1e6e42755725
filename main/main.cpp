// Process entry: the start-up sequence, each step one call, in the order the station
// relies on (restart helper and single instance before anything touches the log or the
// database; the log before the database, so its failures are recorded).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/bindings.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/database/open.h"
#include "core/database/schema/schema.h"
#include "core/database/sync/runner.h"
#include "main/shell.h"
#include "main/startup.h"
#include "modules/backup/restore_apply.h"
#include "modules/crashreport/report.h"
#include "modules/deviceauth/build_settings.h"
#include "modules/logger/logger.h"
#include "modules/singleinstance/singleinstance.h"
#include "modules/update/install.h"
#include "platform/process/process.h"
#include "routes/document_templates/services.h"
#include "routes/drugs/reference_data.h"

namespace {

using namespace norvessa;

// A fatal start-up failure: the line goes through the log (into the file once it is
// open) and the process ends at once with status 1, without the shutdown steps.
[[noreturn]] void Fatal(const std::string& line) {
  log::Write(line);
  logger::Flush();
  std::_Exit(1);
}

// A failed start-up step: reported first (at most once every two hours per step, and
// never in a way that changes the outcome), then its line on standard error (naming the
// file), then the fatal line.
[[noreturn]] void FatalStep(std::string_view stage, const Error& error, std::string_view what,
                            const std::filesystem::path& file) {
  auto [data_dir, endpoint] = crashreport::ConfiguredTarget();
  crashreport::Report(data_dir, endpoint, stage, error);
  startup::WriteStartupFailure(what, file, error.message);
  Fatal(fmt::format("startup: {}: {}", what, error.message));
}

// An unexpected failure on the start-up path (the settings store inside NewApp): reported
// under "starting up", and the process ends with a non-zero status without a line of its
// own.
[[noreturn]] void Unexpected(const Error& error) {
  auto [data_dir, endpoint] = crashreport::ConfiguredTarget();
  crashreport::Report(data_dir, endpoint, "starting up", error);
  // The settings store's key is the one file of this step that ends a start.
  std::filesystem::path file = data_dir;
  if (error.message.find("encryption key") != std::string::npos) {
    file = data_dir / backend::kStorageFolderName / ".encryption_key";
  }
  startup::WriteStartupFailure("failed to start", file, error.message);
  logger::Flush();
  std::_Exit(1);
}

// The early step of a start after an update, before the database is opened: a new
// version that keeps failing to start is put back here, and an interrupted update is
// settled. The install place is read once, now.
update::Installation SettleUpdate(const std::string& version, const std::filesystem::path& data_dir,
                                  update::StartCheck& check) {
  update::Installation installation;
  installation.state_file = data_dir / update::kStateFileName;
  auto exe = platform::ExecutablePath();
  if (!exe) return installation;  // no install place: this start cannot update itself
  installation.executable = *exe;
  check = update::CheckStartAfterUpdate(installation, version);
  return installation;
}

int Run(const std::vector<std::string>& args) {
  // Answers before anything else starts: the updater runs a new program this way to check
  // that it starts on this machine and is the version it is signed as.
  if (args.size() == 2 && args[1] == "--version") {
    std::printf("%s\n", startup::GetAppVersion().c_str());
    return 0;
  }
  if (update::RunSupervisorIfRequested(args)) return 0;
  if (singleinstance::RunRestartHelperIfRequested(args)) return 0;
  if (!singleinstance::AcquireOrNotify()) return 0;

  const std::string version = startup::GetAppVersion();
  const auto data_dir = startup::GetAppDataDirectory();
  update::StartCheck after_update;
  const update::Installation installation = SettleUpdate(version, data_dir, after_update);
  crashreport::Configure(data_dir, deviceauth::CurrentCloudSettings().endpoint);

  if (auto logged = logger::Init(data_dir); !logged) {
    auto [report_dir, endpoint] = crashreport::ConfiguredTarget();
    crashreport::Report(report_dir, endpoint, "starting the logger", logged.error());
    // No log to write to: standard error is the only place that can say it, and the line
    // there names the file as well.
    startup::WriteStartupFailure("failed to init logger", data_dir / logger::kLogFileName,
                                 logged.error().message);
    std::_Exit(1);
  }

  if (!after_update.log_line.empty()) log::Write(after_update.log_line);

  // A restore scheduled before the restart goes in before the database opens; one that
  // does not happen leaves its incident for the interface, and the start goes on.
  if (auto applied = backup::ApplyPendingRestore(data_dir, version); !applied) {
    if (applied.error().fatal) {
      FatalStep("applying the pending restore", applied.error().error,
                "failed to apply pending restore", data_dir / database::kDatabaseFileName);
    }
    log::Write("startup: failed to apply pending restore: " + applied.error().error.message);
  }

  auto pool = database::InitDB();
  if (!pool) {
    FatalStep("opening the database", pool.error(), "failed to initialize database",
              startup::DatabaseFailureFile(data_dir, pool.error().message));
  }
  const auto db_file = data_dir / database::kDatabaseFileName;
  if (auto m = database::sync::ApplyMigrations(**pool, database::schema::MigrationFiles()); !m) {
    FatalStep("applying database migrations", m.error(), "failed to apply migrations", db_file);
  }
  if (auto s = database::sync::ApplyDatabaseSchema(**pool, database::schema::TableFiles()); !s) {
    FatalStep("applying the database schema", s.error(), "failed to apply schema", db_file);
  }

  // The starter document templates, on every station's own database. A failure is logged
  // and start-up goes on: the types then offer no template until the next start.
  if (auto s = routes::document_templates::EnsureDefaultTemplates(**pool); !s) {
    log::Write("startup: failed to seed default document templates: " + s.error().message);
  }

  // The drug-interaction reference data, in this order, before the window's object is
  // built. A failure is logged and start-up goes on: the checks then warn about less.
  if (auto s = routes::drugs::EnsureInteractionClasses(**pool); !s) {
    log::Write("startup: failed to seed drug interaction classes: " + s.error().message);
  }
  if (auto s = routes::drugs::EnsureInteractionClassMembers(**pool); !s) {
    log::Write("startup: failed to tag drugs with interaction classes: " + s.error().message);
  }
  if (auto s = routes::drugs::EnsureInteractionPairs(**pool); !s) {
    log::Write("startup: failed to seed drug-drug interaction pairs: " + s.error().message);
  }

  backend::AppOptions options;
  options.data_dir = data_dir;
  options.server = backend::ProgramServerOptions();
  options.updater.installation = installation;
  options.updater.start_error = after_update.status_error;
  auto app = backend::NewApp(**pool, version, deviceauth::CurrentCloudSettings().endpoint,
                             std::move(options));
  if (!app) Unexpected(app.error());

  bridge::Dispatcher dispatcher;
  bridge::EventEmitter events;
  if (auto bound = backend::RegisterMethods(dispatcher, **app); !bound) Unexpected(bound.error());
  if (auto shell = startup::RunShell(dispatcher, events, **app, args); !shell) {
    FatalStep("starting the app window", shell.error(), "failed to start the app window",
              data_dir);
  }

  // A backup that a bound call is running would hold the dispatcher's shutdown for its
  // whole length: the quit interrupts it first.
  (*app)->backup().Shutdown();
  dispatcher.Shutdown();
  (*app)->StopTasks();
  (*pool)->Close();
  logger::Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  try {
    return Run(args);
  } catch (const std::exception& e) {
    auto [data_dir, endpoint] = crashreport::ConfiguredTarget();
    crashreport::Report(data_dir, endpoint, "starting up", MakeError(e.what()));
    logger::Flush();
    startup::EndOnUnexpectedFailure(e.what());
  }
}
