#pragma once

// Cursors, push confirmation and quarantine. A push cursor is (time, local row id): the
// change feeds read rows after it in (time column, id) order, and confirmation moves it row
// by row over settled rows, so a page that cuts a group of equal times loses nothing. It
// never moves past the station's own clock: a row stamped ahead (pulled from a station
// whose clock runs fast) is sent again, and accepted as identical, until the clock passes
// it, so it never carries the cursor past this station's next edits.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/models/queries.h"
#include "modules/sync/kind_registry.h"
#include "modules/sync/wire/batch.h"

namespace norvessa::sync {

inline constexpr std::string_view kZeroCursor = "1970-01-01T00:00:00.000Z";

// A kind's local table (its entity type), the time column its feed reads, and the feed's
// condition beyond time (empty for none).
struct FeedTarget {
  std::string_view table;
  std::string_view time_column;
  std::string_view condition;
};
const std::array<FeedTarget, 37>& FeedTargets();
const FeedTarget* FeedTargetOf(std::string_view entity_type);

// "SELECT <columns> FROM <table> WHERE [<condition> AND] (<time>, id) > (?1, ?2)
// ORDER BY <time>, id LIMIT ?3": the feed after a push cursor (its time, its row id).
std::string FeedStatement(const FeedTarget& target, std::string_view columns);

// The kind's cursors; the zero cursor (row 0) when it has none yet.
Result<PushCursor> PushCursorValue(models::Queries& q, std::string_view entity_type);
Result<std::string> PullCursorValue(models::Queries& q, std::string_view entity_type);

struct Confirmation {
  PushCursor cursor;
  std::vector<wire::SyncRowFailure> quarantine;  // failures met before the walk stopped
};

// Walks the sent rows in feed order and moves the cursor to each settled one (accepted,
// rejected or failed); stops at the first unsettled row, and at the first row whose time
// lies after `now` (the station's clock, as a cursor text). Ids named but not sent are
// ignored; of a failure given twice the later reason holds.
Confirmation confirmPush(const std::vector<SentRow>& sent, const PushCursor& old,
                         const std::vector<std::string>& accepted,
                         const std::vector<std::string>& rejected,
                         const std::vector<wire::SyncRowFailure>& failures, std::string_view now);

Status recordQuarantine(models::Queries& q, std::string_view entity_type,
                        const std::vector<wire::SyncRowFailure>& failures);
// Counts first: a kind without entries costs one statement.
Status clearQuarantine(models::Queries& q, std::string_view entity_type,
                       const std::vector<std::string>& ids);
Status setPushCursor(models::Queries& q, std::string_view entity_type, const PushCursor& cursor);
Status setPullCursor(models::Queries& q, std::string_view entity_type, std::string_view cursor);

// The settlement of a kind's push: confirmation, quarantine of the failures it returns
// (the rows the station could not convert among them), clearing of the accepted and
// rejected ids, then the cursor. A failing step ends it: the
// cursor stays and the rows go again next round. `rejected_ids` are the ids of the
// cloud's copies that the kind adopted or logged.
Status SettlePush(KindCall& call, std::string_view entity_type, const PreparedPush& prepared,
                  const wire::PushKindResponse& answer, const std::vector<std::string>& rejected_ids);

// The row's time column set to now so that the next round pushes it again, and its entry
// removed. Favourites and usage rows are found by the pair whose link id is `row_id`,
// deletion records by "<entity type>:<uuid>", every other row by its uuid.
// Errors: "retry is not supported for %s"; "the row no longer exists locally".
Status RetryQuarantined(models::Queries& q, const Clock& clock, std::string_view entity_type,
                        std::string_view row_id);
Status DismissQuarantined(models::Queries& q, std::string_view entity_type,
                          std::string_view row_id);

}  // namespace norvessa::sync
