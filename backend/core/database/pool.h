#pragma once

// The process's connection pool and its transactions. Every caller of the database goes
// through a Dbtx: the pool itself (each call borrows a connection for its duration) or an
// open Tx (every call runs on the transaction's one connection).

#include <sqlite3.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/sqlite.h"
#include "core/database/statement_cache.h"

namespace norvessa::database {

class Pool;

// One open connection of a pool and the statements it keeps prepared.
struct Connection {
  Connection(sqlite3* handle, std::size_t statement_cache_size)
      : db(handle), statements(statement_cache_size) {}
  ~Connection();  // finalises the kept statements, then closes
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db;
  StatementCache statements;
};

// A connection borrowed for one call; a pooled connection goes back to its pool when the
// lease ends. Every Stmt prepared on it must end before the lease does.
class Lease {
 public:
  Lease() = default;
  Lease(Pool* pool, Connection* conn) : pool_(pool), conn_(conn) {}
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&& other) noexcept;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease();

  sqlite3* get() const { return conn_ != nullptr ? conn_->db : nullptr; }
  Connection* connection() const { return conn_; }

  // The statement of `sql`, kept prepared on this connection between uses.
  Result<Stmt> Prepare(std::string_view sql) const { return conn_->statements.Take(conn_->db, sql); }

 private:
  void Release();
  Pool* pool_ = nullptr;  // null: the connection belongs to a transaction
  Connection* conn_ = nullptr;
};

// What statements run on: the pool or an open transaction.
class Dbtx {
 public:
  virtual ~Dbtx() = default;
  // A connection for the duration of one statement.
  virtual Result<Lease> Acquire() = 0;
};

class Tx;

struct PoolOptions {
  // The SQLite open string ("file:...?..."), opened with SQLITE_OPEN_URI. Its `_pragma`
  // parameters run on every new connection in their order. It may hold the database key:
  // it never appears in a log line or an error text.
  std::string open_string;
  // Pragmas run on every new connection after those of the open string, such as the ones
  // the encrypting storage layer relies on; each runs as "PRAGMA <text>".
  std::vector<std::string> extra_pragmas;
  std::size_t max_connections = 8;
  // Prepared statements each connection keeps for their next use (0: none). Our statements
  // are a few kilobytes each once compiled; a connection meets some dozens in a busy minute.
  std::size_t statement_cache_size = 64;
};

// The pool must outlive every Lease and Tx taken from it.
class Pool final : public Dbtx {
 public:
  // Opens the pool and its first connection, so a wrong key, an unreadable file or a
  // failing pragma shows here.
  static Result<std::unique_ptr<Pool>> Open(PoolOptions options);
  ~Pool() override;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Waits for an idle connection, opening a new one while fewer than the maximum exist.
  Result<Lease> Acquire() override;

  // An ordinary (deferred) transaction.
  Result<Tx> Begin();
  // BEGIN IMMEDIATE: takes the write lock at once, for writes that read, check and change.
  Result<Tx> BeginImmediate();

  // Closes the idle connections; later calls fail. Leases still out close when returned.
  void Close();
  // Closes the idle connections and goes on: later calls open new ones, which read the
  // file afresh (nothing of it stays in a page cache).
  void DropIdleConnections();

  std::size_t OpenConnections() const;
  std::size_t max_connections() const { return options_.max_connections; }

 private:
  friend class Lease;
  explicit Pool(PoolOptions options) : options_(std::move(options)) {}
  Result<std::unique_ptr<Connection>> OpenConnection();
  void Return(Connection* conn);
  Result<Tx> BeginWith(std::string_view begin_sql);

  PoolOptions options_;
  std::vector<std::string> pragmas_;  // open-string pragmas, then the extra ones
  mutable std::mutex mu_;
  std::condition_variable cv_;
  // A lent connection is owned by nobody until its lease gives it back.
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;
  std::size_t opening_ = 0;
  bool closed_ = false;
};

// An open transaction on one pooled connection. It rolls back when it ends without a
// commit; after Commit or Rollback every call fails with ErrTxDone().
class Tx final : public Dbtx {
 public:
  Tx(Tx&& other) noexcept = default;
  Tx& operator=(Tx&& other) noexcept;
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  ~Tx() override;

  Result<Lease> Acquire() override;
  Status Commit();
  Status Rollback();
  bool done() const { return conn_.get() == nullptr; }

 private:
  friend class Pool;
  explicit Tx(Lease conn) : conn_(std::move(conn)) {}
  Lease conn_;  // empty once finished
};

// The error of every call on a finished transaction.
Error ErrTxDone();

// The `_pragma` parameters of an open string, percent-decoded, in their order
// ("file:x?_pragma=foreign_keys(ON)" gives "foreign_keys(ON)").
std::vector<std::string> OpenStringPragmas(std::string_view open_string);

// A file path made safe for the path part of an open string: `%`, `?` and `#` would
// otherwise end the path or be decoded by SQLite.
std::string EscapeOpenStringPath(std::string_view path);

// Runs a text of one or more statements; stops at the first failing statement.
Status ExecScript(sqlite3* db, std::string_view sql);

}  // namespace norvessa::database
