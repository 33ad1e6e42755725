#pragma once

// The prepared statements of one connection, kept for their next use. Compiling a statement
// costs more than running it for most of ours (an upsert with its foreign keys and triggers
// is compiled anew on every call otherwise), so each connection keeps the ones it ran last,
// keyed by their text.
//
// A statement is taken out while it runs and comes back when its Stmt ends: reset, so it
// holds no read transaction open between uses, with its bindings cleared, so no value of one
// call is seen by the next. A text that is in use already is prepared once more for the
// second user. SQLite compiles a kept statement again by itself when the schema changes, and
// a PRAGMA on each run (its setting forms act when compiled).
//
// Not thread-safe: it belongs to its connection, which one caller holds at a time. Every
// Stmt taken from it must end before it does (a Stmt never outlives the connection's lease).

#include <sqlite3.h>

#include <cstddef>
#include <list>
#include <string_view>
#include <unordered_map>

#include "core/base/error.h"

namespace norvessa::database {

class Stmt;

class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // A statement of `sql` on `db` (the connection this cache belongs to): a kept one, else a
  // new one, which comes back here when its Stmt ends unless it cannot be kept.
  Result<Stmt> Take(sqlite3* db, std::string_view sql);

  // Finalises every kept statement (before the connection closes).
  void Clear();

  std::size_t size() const { return idle_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  friend class Stmt;
  // From Stmt's end: reset, cleared and kept, or finalised when the cache is full of newer
  // ones or already keeps another statement of the same text.
  void Give(sqlite3_stmt* stmt);

  std::size_t capacity_;
  // Idle statements, the most recently used first; the map's keys are each statement's own
  // text (sqlite3_sql), which lives as long as the statement.
  std::list<sqlite3_stmt*> idle_;
  std::unordered_map<std::string_view, std::list<sqlite3_stmt*>::iterator> by_text_;
  std::size_t out_ = 0;  // statements taken and not yet given back
};

}  // namespace norvessa::database
