// Process entry: the start-up sequence, each step one call, in the order the station
// relies on (restart helper and single instance before anything touches the log or the
// database; the log before the database, so its failures are recorded).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/bindings.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "core/base/log.h"
#include "core/database/open.h"
#include "core/database/schema/schema.h"
#include "core/database/sync/runner.h"
#include "main/shell.h"
#include "main/startup.h"
#include "modules/crashreport/report.h"
#include "modules/deviceauth/build_settings.h"
#include "modules/logger/logger.h"
#include "modules/singleinstance/singleinstance.h"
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
// never in a way that changes the outcome), then the fatal line.
[[noreturn]] void FatalStep(std::string_view stage, const Error& error, const std::string& line) {
  auto [data_dir, endpoint] = crashreport::ConfiguredTarget();
  crashreport::Report(data_dir, endpoint, stage, error);
  Fatal(line);
}

// An unexpected failure on the start-up path (the settings store inside NewApp): reported
// under "starting up", and the process ends with a non-zero status without a line of its
// own.
[[noreturn]] void Unexpected(const Error& error) {
  auto [data_dir, endpoint] = crashreport::ConfiguredTarget();
  crashreport::Report(data_dir, endpoint, "starting up", error);
  logger::Flush();
  std::_Exit(1);
}

int Run(const std::vector<std::string>& args) {
  if (singleinstance::RunRestartHelperIfRequested(args)) return 0;
  if (!singleinstance::AcquireOrNotify()) return 0;

  const std::string version = startup::GetAppVersion();
  const auto data_dir = startup::GetAppDataDirectory();
  crashreport::Configure(data_dir, std::string(deviceauth::CloudServiceEndpoint()));

  if (auto logged = logger::Init(data_dir); !logged) {
    FatalStep("starting the logger", logged.error(),
              "startup: failed to init logger:" + logged.error().message);
  }

  auto pool = database::InitDB();
  if (!pool) {
    FatalStep("opening the database", pool.error(),
              "startup: failed to initialize database: " + pool.error().message);
  }
  if (auto m = database::sync::ApplyMigrations(**pool, database::schema::MigrationFiles()); !m) {
    FatalStep("applying database migrations", m.error(),
              "startup: failed to apply migrations: " + m.error().message);
  }
  if (auto s = database::sync::ApplyDatabaseSchema(**pool, database::schema::TableFiles()); !s) {
    FatalStep("applying the database schema", s.error(),
              "startup: failed to apply schema: " + s.error().message);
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
  auto app = backend::NewApp(**pool, version, std::string(deviceauth::CloudServiceEndpoint()),
                             std::move(options));
  if (!app) Unexpected(app.error());

  bridge::Dispatcher dispatcher;
  bridge::EventEmitter events;
  if (auto bound = backend::RegisterMethods(dispatcher, **app); !bound) Unexpected(bound.error());
  if (auto shell = startup::RunShell(dispatcher, events, **app, args); !shell) {
    FatalStep("starting the app window", shell.error(),
              "startup: failed to start the app window: " + shell.error().message);
  }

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
