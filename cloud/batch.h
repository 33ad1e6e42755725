#pragma once

// The batch: where the copies of different stations meet. One call stores what a station
// pushes, decides every pushed id (accepted, rejected with the winning copy, or failed),
// and answers its pulls, all in one transaction of the account, so a batch is stored whole
// or not at all and no row can slip between two pages.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "cloud/store.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/http/http.h"
#include "modules/sync/wire/batch.h"

namespace norvessa::cloud {

// What happens to a pushed record that passed its checks, beside the stored copy of its id.
enum class Verdict {
  kStore,   // new, or strictly later: stored (accepted)
  kKeep,    // identical, or an append-only kind's row already there: accepted, copy kept
  kReject,  // the stored copy wins and goes back whole
};
Verdict Decide(const sync::wire::Kind& kind, const std::optional<StoredRow>& stored,
               const sync::wire::CheckedRecord& pushed);

struct BatchHooks {
  // Runs inside the batch's transaction before the new versions of each kind are stored,
  // deletion records first of all: it may drop versions from the list (they stay
  // accepted) and change other rows of the account. Its failure rolls the batch back.
  std::function<Status(AccountTx&, const sync::wire::Kind&, std::vector<StoredRow>&)>
      before_store;
};

// Stamps and cursors are Unix milliseconds; as texts, canonical instants.
std::int64_t UnixMillis(TimePoint t);
std::string StampText(std::int64_t ms);
// A cursor text (any instant form) as the stamp it stands for, cut to the millisecond;
// "invalid timestamp %q" when it is no instant.
Result<std::int64_t> CursorMillis(std::string_view since);

// One page of a kind's rows after a stamp, as the pulls and the restore reads page.
struct RowPage {
  std::vector<StoredRow> rows;
  std::int64_t server_time = 0;  // ms: the next cursor
};
// Rows of `kind` stamped after `since`, at most min(limit, 200) (0: 200), leaving out
// versions stored from `skip_origin` (none when empty). A full page ends at its last row's
// stamp; a shorter one at max(`clock`, `now_ms`), and `clock` is raised to it, so that no
// later stamp falls at or below a cursor already handed out. The caller writes `clock`.
Result<RowPage> ReadPage(AccountTx& tx, std::string_view kind, std::int64_t since,
                         std::int64_t limit, std::string_view skip_origin, std::int64_t now_ms,
                         std::int64_t& clock);

// The whole batch of `installation_id` in account `account_id`, at the service's `now`.
Result<sync::wire::BatchSyncResponse> RunBatch(Store& store, std::string_view account_id,
                                               std::string_view installation_id,
                                               const sync::wire::BatchSyncRequest& request,
                                               TimePoint now, const BatchHooks& hooks = {});

// POST /v1/clinics/sync/batch, behind the sync group's checks.
void MountBatchRoute(http::Router& router, Store& store, std::shared_ptr<const Clock> clock,
                     BatchHooks hooks = {});

}  // namespace norvessa::cloud
