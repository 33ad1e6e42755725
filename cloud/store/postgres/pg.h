#pragma once

// A thin layer over libpq for the PostgreSQL store: connections that prepare each statement
// once, a pool that never hands out a connection that is broken or still inside a
// transaction, and transactions that report a commit the server turned into a rollback.
// Values travel as text, bytes as binary.

#include <libpq-fe.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace norvessa::cloud::pg {

// One statement of the store, prepared under its name the first time a connection runs it.
struct Statement {
  std::string_view name;
  std::string_view sql;
};

// A bytea value, sent and read as binary.
struct Bytes {
  std::string_view data;
};

// One parameter: text, binary or NULL.
class Param {
 public:
  Param(std::string_view text) : value_(text) {}  // NOLINT(google-explicit-constructor)
  Param(const std::string& text) : value_(text) {}  // NOLINT(google-explicit-constructor)
  Param(const char* text) : value_(text) {}         // NOLINT(google-explicit-constructor)
  Param(std::int64_t n) : owned_(std::to_string(n)), value_(owned_) {}  // NOLINT
  Param(int n) : Param(static_cast<std::int64_t>(n)) {}                // NOLINT
  Param(bool b) : value_(b ? "t" : "f") {}                             // NOLINT
  Param(Bytes b) : value_(b.data), binary_(true) {}                    // NOLINT
  Param(const std::optional<std::string>& text)  // NOLINT(google-explicit-constructor)
      : value_(text ? std::string_view(*text) : std::string_view()), null_(!text) {}
  Param(const Param& o) : owned_(o.owned_), value_(o.value_), binary_(o.binary_), null_(o.null_) {
    if (!owned_.empty()) value_ = owned_;
  }
  Param& operator=(const Param&) = delete;

  const char* data() const { return null_ ? nullptr : value_.data(); }
  int size() const { return static_cast<int>(value_.size()); }
  bool binary() const { return binary_; }

 private:
  std::string owned_;
  std::string_view value_;
  bool binary_ = false;
  bool null_ = false;
};

// The rows of one statement's result.
class Rows {
 public:
  explicit Rows(PGresult* res) : res_(res, &PQclear) {}
  int size() const { return PQntuples(res_.get()); }
  bool IsNull(int row, int col) const { return PQgetisnull(res_.get(), row, col) == 1; }
  std::string Text(int row, int col) const;
  std::optional<std::string> OptionalText(int row, int col) const;
  std::int64_t Int(int row, int col) const;
  bool Bool(int row, int col) const;
  // The rows the statement wrote (INSERT, UPDATE, DELETE).
  std::int64_t affected() const;

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> res_;
};

class Conn {
 public:
  // `uri` is never part of an error: it may hold a password.
  static Result<std::unique_ptr<Conn>> Open(const std::string& uri);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  Result<Rows> Run(const Statement& statement, std::span<const Param> params,
                   bool binary_result = false);
  template <class... Args>
  Result<Rows> Query(const Statement& statement, Args&&... args) {
    const Param params[] = {Param(std::forward<Args>(args))..., Param("")};
    return Run(statement, std::span<const Param>(params, sizeof...(Args)));
  }
  // A text of one or more statements without parameters (transaction control, schema);
  // the command tag of the last.
  Result<std::string> Command(std::string_view sql);
  Status Script(std::string_view sql);

  // Connected and outside any transaction: fit to go back into the pool.
  bool Idle() const;
  // Idle, and the server has not closed the connection while it waited in the pool.
  bool StillOpen();

 private:
  explicit Conn(PGconn* conn) : conn_(conn) {}
  Error LastError(std::string_view context) const;

  PGconn* conn_;
  std::set<std::string, std::less<>> prepared_;
};

class Pool;

// A connection borrowed from the pool for one use.
class Lease {
 public:
  Lease(Pool* pool, std::unique_ptr<Conn> conn) : pool_(pool), conn_(std::move(conn)) {}
  Lease(Lease&& o) noexcept : pool_(std::exchange(o.pool_, nullptr)), conn_(std::move(o.conn_)) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  Conn& operator*() { return *conn_; }
  Conn* operator->() { return conn_.get(); }
  // Closes the connection instead of giving it back.
  void Discard();

 private:
  Pool* pool_;
  std::unique_ptr<Conn> conn_;
};

// At most `size` connections, opened as they are needed.
class Pool {
 public:
  Pool(std::string uri, int size) : uri_(std::move(uri)), size_(size) {}
  Result<Lease> Acquire();

  // Runs `fn` in one transaction (READ COMMITTED) on one connection: committed when `fn`
  // succeeds, rolled back when it fails. A connection the server closed while it waited in
  // the pool is replaced before anything is sent on it.
  Status InTransaction(const std::function<Status(Conn&)>& fn);

 private:
  friend class Lease;
  void Release(std::unique_ptr<Conn> conn);

  std::string uri_;
  int size_;
  std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Conn>> idle_;
  int open_ = 0;  // idle and lent
};

// The text of a libpq result's error: the server's primary message, or the client's.
std::string ErrorText(const PGresult* res, const PGconn* conn);

}  // namespace norvessa::cloud::pg
