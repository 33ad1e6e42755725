#pragma once

// The restore reads of the cloud client: whether the cloud holds a copy of the clinic, one
// page of a restored kind, and the loop that drains a kind page by page from the epoch.
// Every call is one signed GET through the client's `Do`, sent once.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/sync/client.h"
#include "modules/sync/wire/batch.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::sync {

inline constexpr std::string_view kRestoreStatusCallPath = "/v1/clinics/sync/restore/status";
// The first page's cursor of every kind, the same as a kind's pull without a cursor.
inline constexpr std::string_view kRestoreEpoch = "1970-01-01T00:00:00.000Z";
inline constexpr std::int64_t kRestorePageSize = 200;
// %s: the kind's batch key.
inline constexpr std::string_view kCursorStuckText =
    "the cloud's restore cursor for {} did not advance";

// The page answer of a kind: the same record as the kind's pull answer in the batch (for
// practitioners too); `server_time` as the service wrote it.
using RestorePage = wire::PullKindResponse;

// The restored kinds (those of the kinds table with a restore path), in the table's order.
std::vector<const wire::Kind*> RestoredKinds();

// GET of the restore status: its `enabled`, false when absent.
Result<bool> RestoreStatus(Client& client, const CallCredentials& creds);

// One page of `kind` (a restored kind): `since` sent as given, `limit` in decimal. A missing
// or null answer key is an empty page; every row must be an object with a text `id`, and
// decode as the kind's wire record where the kind has its decoder.
Result<RestorePage> Restore(Client& client, const CallCredentials& creds, const wire::Kind& kind,
                            std::string_view since, std::int64_t limit);

// Every row the cloud holds of `kind`, page after page from the epoch, in the order
// received; nothing of it when a page fails. A full page's `serverTime`, brought to the
// canonical form, is the next cursor; one that does not read ("invalid timestamp %q") or
// that is not later than the cursor it answered ends the kind with an error, so a faulty
// service cannot keep a station fetching for ever. Rows that two pages both carry (a row
// changed between them) come twice; the caller keeps the last copy of each id.
Result<std::vector<Json>> FetchAll(Client& client, const CallCredentials& creds,
                                   const wire::Kind& kind);

// The same pages handed to `take` one by one as they arrive, so a caller that spools them
// holds one page at a time; an error of `take` ends the kind with that error.
using PageSink = std::function<Status(std::vector<Json>& rows)>;
Status FetchPages(Client& client, const CallCredentials& creds, const wire::Kind& kind,
                  const PageSink& take);

}  // namespace norvessa::sync
