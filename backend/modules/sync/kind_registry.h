#pragma once

// The kinds that take part in a round, in place order. A kind takes part once its four
// operations exist: each kind registers them here, written by hand or made from a kind's
// traits, and the round calls nothing else of it.

#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/models/queries.h"
#include "modules/sync/wire/batch.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::sync {

// A push cursor: every local row at or before (time, row id) in feed order is settled.
struct PushCursor {
  std::string time;
  std::int64_t row = 0;
  bool operator==(const PushCursor&) const = default;
};

// One row pushed: the id sent, its time column's value and its local row id.
struct SentRow {
  std::string id;
  std::string time;
  std::int64_t row = 0;
};

struct PreparedPush {
  std::vector<Json> rows;       // the wire records; empty: nothing changed after the cursor
  std::vector<SentRow> sent;    // in feed order
  PushCursor cursor;            // the cursor the rows were read after
  std::any local_copies;        // the converted local rows, as the kind keeps them
  // Rows of `sent` that could not be converted, with the error's text: not in `rows`, they
  // settle as failures (quarantined on the station) when the push settles.
  std::vector<wire::SyncRowFailure> unconverted;
};

// What a kind's operation is given: the round's statements, the station's clock and
// whether the round is caught up.
struct KindCall {
  models::Queries& q;
  const Clock& clock;
  // No kind's pull in this round's answer came back as a full page: held records that
  // still fail count toward being listed as failed only in such rounds.
  bool caught_up = true;
};

struct KindOps {
  std::function<Result<PreparedPush>(KindCall&)> prepare_push;
  std::function<Result<std::string>(KindCall&)> prepare_pull;  // the pull cursor
  std::function<Status(KindCall&, const PreparedPush&, const wire::PushKindResponse&)> apply_push;
  std::function<Status(KindCall&, const wire::PullKindResponse&)> apply_pull;
};

// What the cloud restore needs of a kind, over a record as the cloud holds it and on
// whatever Queries it is given (the restore's one transaction): `apply` is the kind's row
// application; `reconcile` applies too, and a record its rule did not write becomes a
// conflict kept "local" with the kind's snapshot and flag, unless the two copies are the
// same or an equal conflict is open. Either fails on the first error. Empty for a kind
// that has no row application (a kind made by hand, such as a test's).
struct KindRestoreOps {
  std::function<Status(models::Queries&, const Json&)> apply;
  std::function<Status(models::Queries&, const Json&)> reconcile;
};

struct KindEntry {
  const wire::Kind* kind = nullptr;  // place, entity type (its cursor key) and batch keys
  std::string_view stem;             // "Patients"
  std::string_view message_name;     // the word in the kind's four log lines
  std::string_view cursor_key;       // its entity type in the sync tables
  bool pushes = true;
  bool pulls = true;
  KindOps ops;
  KindRestoreOps restore;
};

// The stem and the word in messages of the kind at each place.
struct KindLabel {
  std::string_view stem;
  std::string_view message_name;
};
const KindLabel& LabelOf(const wire::Kind& kind);

// An entry for `kind` with its labels, both directions, and `ops`.
KindEntry EntryFor(const wire::Kind& kind, KindOps ops);

class KindRegistry {
 public:
  // Keeps place order; a place already held, or an entry without the operations of its
  // directions, is refused.
  Status Add(KindEntry entry);
  const std::vector<KindEntry>& entries() const { return entries_; }
  // The entry of `kind`; null when it is not registered.
  const KindEntry* Find(const wire::Kind& kind) const;

 private:
  std::vector<KindEntry> entries_;
};

}  // namespace norvessa::sync
