/*
 * Lends SQLite connections to callers and builds transactions on top of a lent one. OpenConnection
 * sets a connection up, Acquire hands it out as a raw pointer inside a Lease, and the lease's end
 * brings it back through Return. The idle list, the two counters and the closed flag are shared
 * between threads and change only under mu_, while opening a connection or rolling one back runs
 * outside that lock. A Tx holds one lease and counts as finished once that lease is empty.
 */
#include "core/database/pool.h"

#include <fmt/format.h>

#include <utility>

#include "core/base/money.h"
#include "core/database/damage.h"
#include "core/database/functions.h"
#include "core/database/sqlite.h"

namespace norvessa::database {
namespace {

// centimes(x): the program's money rule inside SQL, so sums and comparisons in statements
// agree with the code to the centime. NULL stays NULL, so SUM skips it as it would x.
void CentimesFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  // sqlite3_value_double reads NULL as 0.0, so without this test a missing amount would come out
  // as a real zero.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_result_int64(ctx, ToCentimes(sqlite3_value_double(argv[0])));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "%28" to "(" (2 * 16 + 8 = 40) and "+" to a space. A "%" without two hex digits after it
// stays as it is.
std::string PercentDecode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = HexDigit(in[i + 1]);
      int lo = HexDigit(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i] == '+' ? ' ' : in[i]);
  }
  return out;
}

void CloseConnection(sqlite3* db) {
  // While statements are still open, sqlite3_close_v2 puts off the real close, where sqlite3_close
  // would refuse with SQLITE_BUSY.
  if (db != nullptr) sqlite3_close_v2(db);
}

}  // namespace

Connection::~Connection() {
  // Members are destroyed after this body, so the cache is emptied here for its statements to go
  // before the handle closes.
  statements.Clear();
  CloseConnection(db);
}

// ---- Lease ----

Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), conn_(std::exchange(other.conn_, nullptr)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The connection held so far goes back first; its raw pointer would otherwise be overwritten
    // and the pool would keep counting it as lent.
    Release();
    pool_ = std::exchange(other.pool_, nullptr);
    conn_ = std::exchange(other.conn_, nullptr);
  }
  return *this;
}

Lease::~Lease() { Release(); }

// With a null pool_ nothing is returned, since the connection still belongs to its Tx. Clearing
// both pointers makes a second call do nothing.
void Lease::Release() {
  if (pool_ != nullptr && conn_ != nullptr) pool_->Return(conn_);
  pool_ = nullptr;
  conn_ = nullptr;
}

// ---- helpers ----

std::vector<std::string> OpenStringPragmas(std::string_view open_string) {
  std::vector<std::string> pragmas;
  auto q = open_string.find('?');
  if (q == std::string_view::npos) return pragmas;
  std::string_view query = open_string.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view param = query.substr(0, amp);
    // The last parameter has no "&": substr up to npos took all of the rest, and the empty view
    // ends the loop.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (PercentDecode(param.substr(0, eq)) != "_pragma") continue;
    std::string value = PercentDecode(param.substr(eq + 1));
    if (!value.empty()) pragmas.push_back(std::move(value));
  }
  return pragmas;
}

std::string EscapeOpenStringPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '?':
        out += "%3f";
        break;
      case '#':
        out += "%23";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

Status ExecScript(sqlite3* db, std::string_view sql) {
  // sqlite3_exec needs a terminated text; the copy keeps string_views of any origin safe.
  std::string text(sql);
  char* raw_msg = nullptr;
  int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &raw_msg);
  if (rc == SQLITE_OK) return Ok();
  std::string msg = raw_msg != nullptr ? raw_msg : sqlite3_errstr(rc);
  sqlite3_free(raw_msg);
  // The extended code counts only if its low byte matches rc, which ties it to this failure: 2067
  // & 0xff is 19, so a plain SQLITE_CONSTRAINT is reported as SQLITE_CONSTRAINT_UNIQUE.
  int ext = sqlite3_extended_errcode(db);
  NoteSqliteFailure(db, rc);
  return Fail(SqliteError((ext & 0xff) == (rc & 0xff) ? ext : rc, std::move(msg)));
}

Error ErrTxDone() {
  return MakeError("sql: transaction has already been committed or rolled back");
}

// ---- Pool ----

Result<std::unique_ptr<Pool>> Pool::Open(PoolOptions options) {
  // With a maximum of 0, Acquire could not open a connection and would wait for good once none was
  // idle.
  if (options.max_connections == 0) options.max_connections = 1;
  std::unique_ptr<Pool> pool(new Pool(std::move(options)));
  pool->pragmas_ = OpenStringPragmas(pool->options_.open_string);
  for (const auto& p : pool->options_.extra_pragmas) pool->pragmas_.push_back(p);
  NV_ASSIGN_OR_RETURN(std::unique_ptr<Connection> first, pool->OpenConnection());
  {
    std::lock_guard lock(pool->mu_);
    pool->idle_.push_back(std::move(first));
    pool->open_ = 1;
  }
  return pool;
}

Pool::~Pool() {
  std::lock_guard lock(mu_);
  idle_.clear();
  closed_ = true;
}

Result<std::unique_ptr<Connection>> Pool::OpenConnection() {
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX drops SQLite's own lock on the connection, so two threads must not use one
  // Lease or Tx at the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(options_.open_string.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message of a failed open names no path or parameter, so it is safe to pass on.
    Error err = SqliteError(db, rc);
    NoteSqliteFailure(db, rc);  // a first page that is not a database header
    // A failed open usually still hands back a handle that has to be closed; the error is read
    // from it before that.
    CloseConnection(db);
    return Fail(Wrap("failed to open database connection", err));
  }
  sqlite3_extended_result_codes(db, 1);
  rc = sqlite3_create_function_v2(db, "centimes", 1,
                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                  CentimesFunction, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    Error err = SqliteError(db, rc);
    CloseConnection(db);
    return Fail(Wrap("failed to register function centimes", err));
  }
  if (auto st = RegisterFunctions(db); !st) {
    CloseConnection(db);
    return Fail(Wrap("failed to register SQL functions", st.error()));
  }
  for (const auto& pragma : pragmas_) {
    auto st = ExecScript(db, "PRAGMA " + pragma);
    if (!st) {
      CloseConnection(db);
      // Only the pragma's name: a value could carry key material.
      std::string_view name(pragma);
      name = name.substr(0, name.find_first_of("(= "));
      return Fail(Wrap(fmt::format("failed to run pragma {}", name), st.error()));
    }
  }
  return std::make_unique<Connection>(db, options_.statement_cache_size);
}

Result<Lease> Pool::Acquire() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_) return Fail(MakeError("sql: database is closed"));
    if (!idle_.empty()) {
      // Ownership leaves the list here; from now on only the lease's pointer leads to the
      // connection, until Return wraps it again.
      Connection* conn = idle_.back().release();
      idle_.pop_back();
      return Lease(this, conn);
    }
    // Connections still being opened count too: with a maximum of 8, seven open and one opening, a
    // further caller waits.
    if (open_ + opening_ < options_.max_connections) break;
    cv_.wait(lock);
  }
  ++opening_;
  lock.unlock();
  auto db = OpenConnection();
  lock.lock();
  --opening_;
  if (!db) {
    // The failed attempt gave its slot back, so a waiting caller may try to open one itself.
    cv_.notify_one();
    return Fail(db.error());
  }
  ++open_;
  return Lease(this, db->release());
}

void Pool::Return(Connection* returned) {
  std::unique_ptr<Connection> conn(returned);
  // A connection must never go back with a transaction still open on it: the next
  // borrower would run inside someone else's transaction.
  if (sqlite3_get_autocommit(conn->db) == 0) {
    (void)ExecScript(conn->db, "ROLLBACK");
  }
  std::lock_guard lock(mu_);
  // If the rollback did not end the transaction, the connection is closed instead of lent again,
  // and its slot becomes free for a new one.
  if (closed_ || sqlite3_get_autocommit(conn->db) == 0) {
    conn.reset();
    --open_;
  } else {
    idle_.push_back(std::move(conn));
  }
  cv_.notify_one();
}

void Pool::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  // Lent connections stay counted: with 5 open and 3 idle, 2 remain, and each Return then takes
  // one off.
  open_ -= idle_.size();
  idle_.clear();
  cv_.notify_all();
}

void Pool::DropIdleConnections() {
  std::lock_guard lock(mu_);
  open_ -= idle_.size();
  idle_.clear();
  cv_.notify_all();
}

std::size_t Pool::OpenConnections() const {
  std::lock_guard lock(mu_);
  return open_;
}

Result<Tx> Pool::BeginWith(std::string_view begin_sql) {
  NV_ASSIGN_OR_RETURN(Lease conn, Acquire());
  // If the BEGIN fails, the lease ends with this function and the connection goes back to the
  // pool.
  NV_RETURN_IF_ERROR(ExecScript(conn.get(), begin_sql));
  return Tx(std::move(conn));
}

Result<Tx> Pool::Begin() { return BeginWith("BEGIN"); }
Result<Tx> Pool::BeginImmediate() { return BeginWith("BEGIN IMMEDIATE"); }

// ---- Tx ----

Tx& Tx::operator=(Tx&& other) noexcept {
  if (this != &other) {
    if (!done()) (void)Rollback();
    conn_ = std::move(other.conn_);
  }
  return *this;
}

Tx::~Tx() {
  if (!done()) (void)Rollback();
}

Result<Lease> Tx::Acquire() {
  if (done()) return Fail(ErrTxDone());
  // The null pool keeps this short lease from returning the connection while the transaction still
  // needs it.
  return Lease(nullptr, conn_.connection());
}

Status Tx::Commit() {
  if (done()) return Fail(ErrTxDone());
  auto st = ExecScript(conn_.get(), "COMMIT");
  // A failed COMMIT (busy, constraint of a deferred key) leaves SQLite's transaction open;
  // it is rolled back so the transaction ends either way, as callers expect.
  if (!st && sqlite3_get_autocommit(conn_.get()) == 0) (void)ExecScript(conn_.get(), "ROLLBACK");
  // Emptying the lease returns the connection and makes done() true, whether or not the COMMIT
  // worked.
  conn_ = Lease();
  return st;
}

Status Tx::Rollback() {
  if (done()) return Fail(ErrTxDone());
  Status st = Ok();
  // SQLite ends a transaction by itself on some errors, such as a full disk; a ROLLBACK after that
  // would fail for want of a transaction.
  if (sqlite3_get_autocommit(conn_.get()) == 0) st = ExecScript(conn_.get(), "ROLLBACK");
  conn_ = Lease();
  return st;
}

}  // namespace norvessa::database
