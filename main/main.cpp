// Process entry: the start-up sequence, each step one call, in the order the station
// relies on (restart helper and single instance before anything touches the log or the
// database; the log before the database, so its failures are recorded).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/app.h"
#include "backend/bindings.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "core/base/log.h"
#include "core/database/open.h"
#include "core/database/schema/schema.h"
#include "core/database/sync/runner.h"
#include "modules/deviceauth/build_settings.h"
#include "main/shell.h"
#include "main/startup.h"
#include "modules/logger/logger.h"
#include "modules/singleinstance/singleinstance.h"

namespace {

using namespace norvessa;

// A fatal start-up failure: the line goes through the log (into the file once it is
// open) and the process ends at once with status 1, without the shutdown steps.
[[noreturn]] void Fatal(const std::string& line) {
  log::Write(line);
  logger::Flush();
  std::_Exit(1);
}

// An unexpected failure on the start-up path (the settings store inside NewApp): the
// process ends with a non-zero status.
[[noreturn]] void Unexpected(const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  logger::Flush();
  std::_Exit(1);
}

int Run(const std::vector<std::string>& args) {
  if (singleinstance::RunRestartHelperIfRequested(args)) return 0;
  if (!singleinstance::AcquireOrNotify()) return 0;

  const std::string version = startup::GetAppVersion();
  const auto data_dir = startup::GetAppDataDirectory();

  if (auto logged = logger::Init(data_dir); !logged) {
    Fatal("startup: failed to init logger:" + logged.error().message);
  }

  auto pool = database::InitDB();
  if (!pool) Fatal("startup: failed to initialize database: " + pool.error().message);
  if (auto m = database::sync::ApplyMigrations(**pool, database::schema::MigrationFiles()); !m) {
    Fatal("startup: failed to apply migrations: " + m.error().message);
  }
  if (auto s = database::sync::ApplyDatabaseSchema(**pool, database::schema::TableFiles()); !s) {
    Fatal("startup: failed to apply schema: " + s.error().message);
  }

  backend::AppOptions options;
  options.data_dir = data_dir;
  options.server = backend::ProgramServerOptions();
  auto app = backend::NewApp(**pool, version, std::string(deviceauth::CloudServiceEndpoint()), std::move(options));
  if (!app) Unexpected(app.error().message);

  bridge::Dispatcher dispatcher;
  bridge::EventEmitter events;
  if (auto bound = backend::RegisterMethods(dispatcher, **app); !bound) {
    Unexpected("startup: failed to bind the bridge methods: " + bound.error().message);
  }
  if (auto shell = startup::RunShell(dispatcher, events, **app, args); !shell) {
    Fatal("startup: failed to start the app window: " + shell.error().message);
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
    Fatal(std::string("startup: unexpected failure: ") + e.what());
  }
}
