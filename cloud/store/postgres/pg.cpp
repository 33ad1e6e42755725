/*
 * Runs statements over libpq connections and lends those connections from a bounded pool. A caller
 * borrows a Lease from Acquire, or hands a function to InTransaction, which does the borrowing;
 * Conn::Run then prepares the statement if this connection has not seen it, executes it and
 * returns Rows, which owns the result. Failures turn into an Error whose kind comes from the
 * server's SQLSTATE. Threads share the pool's idle list and open count under one mutex, and a
 * connection is tested both when it is given back and when it is lent again.
 */
#include "cloud/store/postgres/pg.h"

#include <poll.h>

#include <charconv>

namespace norvessa::cloud::pg {
namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Without a result or a SQLSTATE, as when the connection is lost, the kind is kOther.
ErrorKind KindOf(const PGresult* res) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  if (state == nullptr) return ErrorKind::kOther;
  std::string_view s(state);
  if (s.starts_with("23")) return ErrorKind::kConstraint;  // integrity constraint violation
  // Deadlock, lock not available and serialization failure: the same work may succeed when run
  // again.
  if (s == "40P01" || s == "55P03" || s == "40001") return ErrorKind::kBusy;
  return ErrorKind::kOther;
}

}  // namespace

std::string ErrorText(const PGresult* res, const PGconn* conn) {
  if (res != nullptr) {
    if (const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)) return primary;
    std::string text = Trimmed(PQresultErrorMessage(res));
    if (!text.empty()) return text;
  }
  std::string text = conn ? Trimmed(PQerrorMessage(conn)) : "";
  return text.empty() ? "unknown PostgreSQL error" : text;
}

// The length comes from libpq, not from a terminator, so binary values with zero bytes arrive
// whole. NULL reads as an empty string; OptionalText tells the two apart.
std::string Rows::Text(int row, int col) const {
  return std::string(PQgetvalue(res_.get(), row, col),
                     static_cast<std::size_t>(PQgetlength(res_.get(), row, col)));
}

std::optional<std::string> Rows::OptionalText(int row, int col) const {
  if (IsNull(row, col)) return std::nullopt;
  return Text(row, col);
}

// NULL, or text that is no number or does not fit 64 bits, gives 0.
std::int64_t Rows::Int(int row, int col) const {
  std::int64_t n = 0;
  const char* p = PQgetvalue(res_.get(), row, col);
  std::from_chars(p, p + PQgetlength(res_.get(), row, col), n);
  return n;
}

bool Rows::Bool(int row, int col) const { return PQgetvalue(res_.get(), row, col)[0] == 't'; }

std::int64_t Rows::affected() const {
  std::string_view text = PQcmdTuples(res_.get());
  std::int64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

Result<std::unique_ptr<Conn>> Conn::Open(const std::string& uri) {
  PGconn* conn = PQconnectdb(uri.c_str());
  if (conn == nullptr) return Failf("failed to connect to PostgreSQL: out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string text = ErrorText(nullptr, conn);
    // A failed connection still has to be finished, and its error text is copied first because it
    // belongs to the connection.
    PQfinish(conn);
    return Fail(MakeError("failed to connect to PostgreSQL: " + text));
  }
  // Notices (a table that already exists, a server going down) are not the store's output.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  std::unique_ptr<Conn> c(new Conn(conn));
  // The service's texts and documents are UTF-8 whatever the server's default.
  NV_RETURN_IF_ERROR(c->Script("SET client_encoding = 'UTF8'"));
  return c;
}

Conn::~Conn() { PQfinish(conn_); }

Error Conn::LastError(std::string_view context) const {
  return MakeError(fmt::format("{}: {}", context, ErrorText(nullptr, conn_)));
}

Result<Rows> Conn::Run(const Statement& statement, std::span<const Param> params,
                       bool binary_result) {
  const int n = static_cast<int>(params.size());
  if (!prepared_.contains(statement.name)) {
    std::string name(statement.name), sql(statement.sql);
    PGresult* made = PQprepare(conn_, name.c_str(), sql.c_str(), n, nullptr);
    // Takes ownership before the check, so the failed result is freed on the early return too.
    Rows owned(made);
    if (made == nullptr || PQresultStatus(made) != PGRES_COMMAND_OK) {
      return Fail(MakeError(
          fmt::format("failed to prepare {}: {}", statement.name, ErrorText(made, conn_)),
          KindOf(made)));
    }
    // Recorded only after success, so a failed prepare is tried again. Prepared statements outlive
    // a rollback, so the set stays true across transactions.
    prepared_.insert(std::move(name));
  }
  std::vector<const char*> values(n);
  std::vector<int> lengths(n), formats(n);
  for (int i = 0; i < n; ++i) {
    values[i] = params[i].data();
    lengths[i] = params[i].size();
    formats[i] = params[i].binary() ? 1 : 0;
  }
  std::string name(statement.name);
  PGresult* res = PQexecPrepared(conn_, name.c_str(), n, values.data(), lengths.data(),
                                 formats.data(), binary_result ? 1 : 0);
  Rows rows(res);
  ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return Fail(MakeError(ErrorText(res, conn_), KindOf(res)));
  }
  return rows;
}

Result<std::string> Conn::Command(std::string_view sql) {
  std::string text(sql);
  PGresult* res = PQexec(conn_, text.c_str());
  Rows owned(res);
  ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    return Fail(MakeError(ErrorText(res, conn_), KindOf(res)));
  }
  return std::string(PQcmdStatus(res));
}

Status Conn::Script(std::string_view sql) {
  NV_ASSIGN_OR_RETURN(std::string done, Command(sql));
  (void)done;
  return Ok();
}

bool Conn::Idle() const {
  return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

// A poll with no timeout returns 0 only when nothing is waiting; data, a hang-up and a poll error
// all count as closed.
bool Conn::StillOpen() {
  if (!Idle()) return false;
  pollfd p{PQsocket(conn_), POLLIN, 0};
  if (p.fd < 0) return false;
  // Nothing is due on an idle connection (the store listens for no notifications): what
  // arrived is the server's goodbye, ahead of the end of the stream.
  return ::poll(&p, 1, 0) == 0;
}

Lease::~Lease() {
  if (pool_ != nullptr) pool_->Release(std::move(conn_));
}

// Clearing `pool_` keeps the destructor from giving the same slot back twice. The lease holds no
// connection afterwards.
void Lease::Discard() {
  conn_.reset();
  if (pool_ != nullptr) std::exchange(pool_, nullptr)->Release(nullptr);
}

// A null connection gives back only the slot it was counted under.
void Pool::Release(std::unique_ptr<Conn> conn) {
  std::lock_guard lock(mu_);
  if (conn && conn->Idle()) {
    idle_.push_back(std::move(conn));
  } else {
    --open_;  // broken or left inside a transaction: closed, never lent again
  }
  freed_.notify_one();
}

Result<Lease> Pool::Acquire() {
  for (;;) {
    std::unique_ptr<Conn> conn;
    {
      std::unique_lock lock(mu_);
      freed_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
      if (!idle_.empty()) {
        conn = std::move(idle_.back());
        idle_.pop_back();
      } else {
        // The slot is reserved under the lock but the connection is opened outside it, so a slow
        // connect does not hold up other threads. Each failure below has to return the slot.
        ++open_;
      }
    }
    if (conn) {
      if (conn->StillOpen()) return Lease(this, std::move(conn));
      conn.reset();
      Release(nullptr);
      // Several stale connections may be dropped in turn before an open one is found or a new one
      // is made.
      continue;
    }
    auto opened = Conn::Open(uri_);
    if (!opened) {
      Release(nullptr);
      return Fail(opened.error());
    }
    return Lease(this, std::move(*opened));
  }
}

namespace {

// Expects BEGIN to have run already; ends the transaction on either path.
Status RunTransaction(Conn& conn, const std::function<Status(Conn&)>& fn) {
  Status done = fn(conn);
  if (!done) {
    // A failed rollback leaves the connection outside the idle state, so the pool closes it.
    (void)conn.Script("ROLLBACK");
    return done;
  }
  NV_ASSIGN_OR_RETURN(std::string tag, conn.Command("COMMIT"));
  // The server answers COMMIT of a transaction that an earlier statement aborted with a
  // rollback, not an error: `fn` passed over a failure, and nothing of it was kept.
  if (tag != "COMMIT") return Failf("the transaction was rolled back after a failed statement");
  return Ok();
}

}  // namespace

Status Pool::InTransaction(const std::function<Status(Conn&)>& fn) {
  NV_ASSIGN_OR_RETURN(Lease conn, Acquire());
  if (auto begun = conn->Script("BEGIN"); !begun) {
    // Nothing was sent on it before: a connection lost since its check is replaced once.
    conn.Discard();
    // Discard has freed the slot by now, so even a pool of one connection does not wait for itself
    // here.
    NV_ASSIGN_OR_RETURN(Lease fresh, Acquire());
    NV_RETURN_IF_ERROR(fresh->Script("BEGIN"));
    return RunTransaction(*fresh, fn);
  }
  return RunTransaction(*conn, fn);
}

}  // namespace norvessa::cloud::pg
