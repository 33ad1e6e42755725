#pragma once

// The restore reads: what a replacement station fetches to get the clinic back. They page
// on the same stamps as the batch pull, with its limit rule, so a page never ends inside a
// run of rows that share one time; unlike the pull they hand a station its own rows too.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cloud/batch.h"
#include "cloud/store.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/http/http.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::cloud {

inline constexpr std::string_view kRestoreStatusPath = "/v1/clinics/sync/restore/status";

// What a restore page request asks: the stamp to continue after and the page size asked
// (0: the service's).
struct RestoreQuery {
  std::int64_t since = 0;
  std::int64_t limit = 0;
};
// `since` is required and must read as an instant; `limit`, when given, is a whole number
// of 0 or more (a larger one than the page size is served as the page size). Error (kind
// kInvalidInput): "invalid restore request: <parameter>: <what>".
Result<RestoreQuery> ParseRestoreQuery(std::string_view raw_query);

// One page of `kind` for the account, in one transaction of the account: the rows stamped
// after the cursor in stamp order, whoever stored them, and the account clock raised as
// the batch pull raises it.
Result<RowPage> ReadRestorePage(Store& store, std::string_view account_id,
                                const sync::wire::Kind& kind, const RestoreQuery& query,
                                TimePoint now);
// {"<answer key>": [documents as stored], "serverTime": "<instant>"}.
std::string EncodeRestorePage(const sync::wire::Kind& kind, const RowPage& page);

// Whether the account holds any row of a kind that is restored.
Result<bool> RestoreEnabled(Store& store, std::string_view account_id);

// GET of the restore status and of every restored kind's path, behind the restore group's
// checks.
void MountRestoreRoutes(http::Router& router, Store& store, std::shared_ptr<const Clock> clock);

}  // namespace norvessa::cloud
