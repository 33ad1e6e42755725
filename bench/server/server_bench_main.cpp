// Runs the clinic server on 127.0.0.1:<port> with a temporary database and data folder
// until SIGINT or SIGTERM; for bench/server/run.sh, which starts it inside a private
// network namespace. Prints the data folder (where server.crt is) once it serves.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/base/log.h"
#include "core/database/testing/fixture.h"
#include "modules/deviceauth/manager.h"
#include "modules/server/server.h"

int main(int argc, char** argv) {
  using namespace norvessa;
  int port = argc > 1 ? std::atoi(argv[1]) : 14678;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread, so all inherit it

  log::SetSink([](std::string_view) {});  // the request log would measure the terminal
  auto db = database::testing::TestDatabase::Create();
  if (!db) {
    std::fprintf(stderr, "database: %s\n", db.error().message.c_str());
    return 1;
  }
  server::ServerOptions options;
  options.data_dir = (*db)->dir() / "data";
  if (const char* io = std::getenv("NV_IO_THREADS")) options.io_threads = std::atoi(io);
  server::ServerAppManager manager(deviceauth::NewManager(options.data_dir, ""), "bench",
                                   (*db)->pool(), options);
  auto info = manager.StartServer(port, "127.0.0.1");
  if (!info) {
    std::fprintf(stderr, "start: %s\n", info.error().message.c_str());
    return 1;
  }
  std::printf("%s\n", options.data_dir.c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&signals, &sig);
  (void)manager.StopServer("");
  return 0;
}
