/*
 * Runs a throwaway PostgreSQL server in a private temporary folder for tests. Start picks the
 * newest installed programs and the user to run them as, launches a watcher process that cleans up
 * if this process dies, then makes the cluster, writes its settings and starts the server. Server
 * commands go through Run, which waits for the child and turns a failure into an error carrying
 * the end of the log. Sql opens a libpq connection of its own for each call, through the socket in
 * the folder. The destructor stops the server before it deletes the folder, then releases the
 * watcher.
 */
#include "cloud/store/testing/postgres_server.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/base/files.h"

extern char** environ;

namespace norvessa::cloud::testing {
namespace {

namespace fs = std::filesystem;

// Given to initdb and again in each URI; the two must agree or no connection is let in.
constexpr std::string_view kSuperuser = "norvessa";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The newest installed server: Debian keeps each version's programs in its own folder,
// off the search path.
Result<fs::path> ServerPrograms() {
  fs::path best;
  int best_version = -1;
  // A missing folder sets ec and leaves the loop empty, so best_version stays -1 and the error
  // below is returned.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = e.path().filename().string();
    // Versions compare as numbers: 16 beats 9, which text order would reverse. A name such as 9.6
    // has a dot and is passed over.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    if (!fs::exists(e.path() / "bin" / "initdb") || !fs::exists(e.path() / "bin" / "pg_ctl")) {
      continue;
    }
    int version = std::stoi(name);
    if (version > best_version) {
      best_version = version;
      best = e.path() / "bin";
    }
  }
  if (best_version < 0) {
    return Failf(
        "no PostgreSQL server programs in /usr/lib/postgresql/*/bin: install Debian's "
        "postgresql package (scripts/install-deps.sh), or set NORVESSA_SKIP_POSTGRES=1 to "
        "skip these tests");
  }
  return best;
}

// Starts `args` with its output appended to `log`, in `cwd`; `stdin_fd` as its input
// (/dev/null when -1).
Result<int> SpawnProgram(const std::vector<std::string>& args, const fs::path& log,
                         const fs::path& cwd, int stdin_fd = -1) {
  // The child carries out these actions in the order they are added: the log is opened before the
  // change of folder, so a relative log path starts from this process's folder.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // posix_spawnp takes mutable char pointers, so argv points into this copy, which must live until
  // the call returns.
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Failf("failed to start {}: {}", args[0], std::strerror(rc));
  return pid;
}

std::string Tail(const fs::path& log) {
  std::string text = ReadFile(log).value_or("");
  if (text.size() > 2000) text = text.substr(text.size() - 2000);
  return text;
}

// Who runs the server programs: nobody else when this process is not root.
Result<std::string> ServerUser() {
  // An empty name makes ServerCommand leave runuser out.
  if (::geteuid() != 0) return std::string();
  std::string user = Env("NORVESSA_PG_TEST_USER");
  if (user.empty()) user = "postgres";
  if (::getpwnam(user.c_str()) == nullptr) {
    return Failf(
        "PostgreSQL tests run as root need an unprivileged user for the server (initdb refuses "
        "root): user \"{}\" does not exist; set NORVESSA_PG_TEST_USER to one, or install "
        "Debian's postgresql package, which makes the postgres user",
        user);
  }
  return user;
}

std::string Quoted(const std::string& text) {  // a postgresql.conf string
  std::string out = "'";
  // A quote is written twice: it's becomes 'it''s'.
  for (char c : text) out += (c == '\'') ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A connection to a database of the test server, closed at the end of the scope.
struct Connection {
  // PQconnectdb normally gives back an object even when connecting fails, so the caller checks
  // PQstatus and the destructor frees it either way.
  explicit Connection(const std::string& uri) : conn(PQconnectdb(uri.c_str())) {}
  ~Connection() { PQfinish(conn); }
  PGconn* conn;
};

}  // namespace

bool PostgresMaySkip() { return Env("NORVESSA_SKIP_POSTGRES") == "1"; }

Status PostgresAvailable() {
  NV_RETURN_IF_ERROR(ServerPrograms());
  NV_RETURN_IF_ERROR(ServerUser());
  return Ok();
}

std::vector<std::string> PostgresServer::ServerCommand(std::vector<std::string> args) const {
  // As root, a command becomes runuser -u postgres -- pg_ctl and so on; the -- keeps runuser from
  // reading the command's options as its own.
  if (!run_as_.empty()) args.insert(args.begin(), {"runuser", "-u", run_as_, "--"});
  return args;
}

Status PostgresServer::Run(const std::vector<std::string>& args, bool as_server_user) const {
  // Every command appends to this one log inside folder_, so the folder must exist before the
  // first call.
  fs::path log = folder_ / "commands.log";
  NV_ASSIGN_OR_RETURN(int pid, SpawnProgram(as_server_user ? ServerCommand(args) : args, log,
                                            folder_));
  int status = 0;
  // A signal can interrupt the wait; without the retry the child would be left unreaped and status
  // would still read as success.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The number shown is the raw wait status: an exit code of 1 appears as 256.
    return Failf("{} failed (status {}):\n{}", args[0], status, Tail(log));
  }
  return Ok();
}

Result<std::unique_ptr<PostgresServer>> PostgresServer::Start() {
  NV_ASSIGN_OR_RETURN(fs::path bin, ServerPrograms());
  NV_ASSIGN_OR_RETURN(std::string user, ServerUser());
  // From here an early return destroys s, and the destructor cleans up whatever has been set so
  // far.
  std::unique_ptr<PostgresServer> s(new PostgresServer());
  s->bin_ = bin;
  s->run_as_ = user;
  NV_ASSIGN_OR_RETURN(s->folder_, MakePrivateTempDir("nv-pg"));
  s->data_ = s->folder_ / "data";
  if (!user.empty()) {
    const passwd* pw = ::getpwnam(user.c_str());
    if (::chown(s->folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      return Fail(ErrnoError("chown of the server's folder", errno));
    }
  }

  // The watcher removes everything once this process has gone, however it ended: it waits
  // for the end of a pipe only this process holds (close-on-exec, so no child keeps it).
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(ErrnoError("pipe", errno));
  // In the script, sh is $0 and the folder is $1; after the shift, "$@" is the stop command.
  // Nothing is written to the pipe, so read returns when its last writer closes. The semicolons
  // let the removal run even when the stop fails.
  std::vector<std::string> watcher = {
      "/bin/sh", "-c", "dir=\"$1\"; shift; read -r _; \"$@\"; rm -rf -- \"$dir\"", "sh",
      s->folder_.string()};
  for (auto& a : s->ServerCommand(
           {(bin / "pg_ctl").string(), "-D", s->data_.string(), "-w", "stop", "-m", "immediate"})) {
    watcher.push_back(a);
  }
  // The watcher works in / so that it does not sit in the folder it removes.
  auto spawned = SpawnProgram(watcher, "/dev/null", "/", fds[0]);
  ::close(fds[0]);
  if (!spawned) {
    ::close(fds[1]);
    std::filesystem::remove_all(s->folder_);
    return Fail(spawned.error());
  }
  s->watcher_pid_ = *spawned;
  s->watcher_fd_ = fds[1];

  NV_RETURN_IF_ERROR(s->Run({(bin / "initdb").string(), "-D", s->data_.string(), "-U",
                             std::string(kSuperuser), "-E", "UTF8", "--no-locale",
                             "--auth-local=trust", "--auth-host=reject", "-N"},
                            true));
  std::ofstream conf(s->data_ / "postgresql.conf", std::ios::app);
  conf << "\nlisten_addresses = ''\n"
       << "unix_socket_directories = " << Quoted(s->folder_.string()) << "\n"
       << "port = 5432\n"
       // A test server: what it commits must survive its own crash (the tests stop it as a
       // crash would), not a power cut, so nothing waits for the disk.
       << "fsync = off\nfull_page_writes = off\n"
       << "max_connections = 40\nshared_buffers = 16MB\n";
  // Closing flushes the stream, so the check after it also catches a failed last write.
  conf.close();
  if (!conf) return Failf("failed to write postgresql.conf");
  NV_RETURN_IF_ERROR(s->StartAgain());
  return s;
}

PostgresServer::~PostgresServer() {
  // Without a pid file there is no server to stop, as after StopImmediately.
  if (server_pid() != 0) {
    (void)Run(ServerCommand({(bin_ / "pg_ctl").string(), "-D", data_.string(), "-w", "stop", "-m",
                             "immediate"}),
              false);
  }
  std::error_code ec;
  fs::remove_all(folder_, ec);
  // The close must come before waitpid: the watcher ends only after its pipe does, and waiting
  // first would hang.
  if (watcher_fd_ >= 0) ::close(watcher_fd_);
  if (watcher_pid_ > 0) {
    int status = 0;
    ::waitpid(watcher_pid_, &status, 0);
  }
}

Status PostgresServer::StartAgain() {
  // -w makes pg_ctl return once the server accepts connections, or fail after 120 seconds, so
  // callers can connect at once.
  return Run({(bin_ / "pg_ctl").string(), "-D", data_.string(), "-l",
              (folder_ / "server.log").string(), "-w", "-t", "120", "start"},
             true);
}

Status PostgresServer::StopImmediately() {
  return Run({(bin_ / "pg_ctl").string(), "-D", data_.string(), "-w", "stop", "-m", "immediate"},
             true);
}

int PostgresServer::server_pid() const {
  // The first line of postmaster.pid is the server's process id; a missing or unreadable file
  // gives 0.
  std::ifstream in(data_ / "postmaster.pid");
  int pid = 0;
  if (!(in >> pid)) return 0;
  return pid;
}

std::string PostgresServer::Uri(std::string_view database) const {
  // The socket folder goes in the host parameter, since libpq takes a host that starts with a
  // slash as a socket directory.
  return fmt::format("postgresql://{}@/{}?host={}&port=5432", kSuperuser, database,
                     folder_.string());
}

Result<std::string> PostgresServer::Sql(std::string_view database, std::string_view sql) const {
  Connection c(Uri(database));
  if (PQstatus(c.conn) != CONNECTION_OK) {
    return Failf("failed to connect to the test server: {}", PQerrorMessage(c.conn));
  }
  PGresult* res = PQexec(c.conn, std::string(sql).c_str());
  ExecStatusType status = PQresultStatus(res);
  std::string value;
  // A NULL reads as an empty text here, the same as an empty value.
  for (int i = 0; status == PGRES_TUPLES_OK && PQnfields(res) > 0 && i < PQntuples(res); ++i) {
    if (i > 0) value += '\n';
    value += PQgetvalue(res, i, 0);
  }
  // Copied before PQclear, which frees the message with the result.
  std::string error = PQresultErrorMessage(res);
  PQclear(res);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return Failf("{}: {}", sql, error);
  }
  return value;
}

Result<std::string> PostgresServer::CreateDatabase() {
  // The first database is store_1. CREATE DATABASE cannot run in a transaction block, so it is
  // sent as the sole statement.
  std::string name = fmt::format("store_{}", ++databases_);
  NV_RETURN_IF_ERROR(Sql("postgres", fmt::format("CREATE DATABASE {} ENCODING 'UTF8'", name)));
  return Uri(name);
}

}  // namespace norvessa::cloud::testing
