#pragma once

// A real PostgreSQL server for tests, from the machine's own packages: a temporary folder,
// a cluster made by initdb, the server started by pg_ctl listening on a Unix socket in that
// folder only (no TCP), trust authentication on that socket. As root (initdb refuses root)
// the server programs run as an unprivileged user through runuser: the user named in
// NORVESSA_PG_TEST_USER, else `postgres`; the folder is owned by that user, mode 0700.
// The server is stopped and the folder removed when the object ends, and also when the test
// process dies before that (a watcher process waits for it).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace norvessa::cloud::testing {

// NORVESSA_SKIP_POSTGRES=1: a machine without PostgreSQL skips these tests instead of
// failing them (never in CI).
bool PostgresMaySkip();

// Whether this machine can start a server (its programs, and a user to run them as root);
// else the package to install or the variable to set.
Status PostgresAvailable();

class PostgresServer {
 public:
  // Fails with the package to install or the variable to set when this machine cannot run
  // one.
  static Result<std::unique_ptr<PostgresServer>> Start();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // A new empty database, and the URI that reaches it.
  Result<std::string> CreateDatabase();
  std::string Uri(std::string_view database) const;
  // Runs SQL on a database as the cluster's superuser; the first column of the last
  // result, one line per row.
  Result<std::string> Sql(std::string_view database, std::string_view sql) const;

  // As a crash would stop it (`pg_ctl stop -m immediate`), and started again.
  Status StopImmediately();
  Status StartAgain();

  const std::filesystem::path& folder() const { return folder_; }
  // The server's process id, 0 while it is stopped.
  int server_pid() const;

 private:
  PostgresServer() = default;
  Status Run(const std::vector<std::string>& args, bool as_server_user) const;
  std::vector<std::string> ServerCommand(std::vector<std::string> args) const;

  std::filesystem::path bin_, folder_, data_;
  std::string run_as_;  // empty: this process's own user
  int watcher_pid_ = -1;
  int watcher_fd_ = -1;
  int databases_ = 0;
};

}  // namespace norvessa::cloud::testing
