/*
 * Runs one station's sync batch against the account's stored rows and serves it as an HTTP route.
 * The handler decodes the body and hands it to RunBatch, which checks records and cursors first
 * and then enters the account's transaction. There Decide settles each valid pushed record, the
 * new versions are written kind by kind, and only then are the pulls read through ReadPage. One
 * stamp clock ties both halves together: it is read at the start, raised by stored rows and by
 * short pages, and written back last.
 */
#include "cloud/batch.h"

#include <algorithm>
#include <expected>
#include <map>

#include "core/base/log.h"
#include "core/helpers/timestamps.h"

namespace norvessa::cloud {
namespace {

namespace wire = sync::wire;

constexpr std::string_view kBatchPath = "/v1/clinics/sync/batch";

// Parsing without exceptions turns a damaged row into an ordinary error; inside RunBatch that
// error fails the whole batch.
Result<Json> StoredDocument(const StoredRow& row) {
  Json doc = Json::parse(row.document, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Failf("stored {} {} is not JSON", row.kind, row.id);
  return doc;
}

using CheckedList = std::vector<std::expected<wire::CheckedRecord, wire::SyncRowFailure>>;

// Deletion records first, so that what they remove is gone before the other kinds of the
// same batch are stored; then the kinds in place order.
std::vector<const wire::Kind*> PushOrder() {
  std::vector<const wire::Kind*> order;
  const wire::Kind* deletions = wire::KindOfPushKey("syncDeletions");
  order.push_back(deletions);
  for (const auto& k : wire::kKinds) {
    // Compared by address, which relies on KindOfPushKey returning a pointer into kKinds itself; a
    // pointer to a copy would list the deletions twice.
    if (&k != deletions) order.push_back(&k);
  }
  return order;
}

}  // namespace

std::int64_t UnixMillis(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string StampText(std::int64_t ms) {
  return helpers::FormatISOTimestamp(TimePoint(std::chrono::milliseconds(ms)));
}

// Rounds down, so a cursor can repeat a row but not skip one: 09:00:00.1239 becomes .123, and a
// row stamped .124 still comes after it.
Result<std::int64_t> CursorMillis(std::string_view since) {
  NV_ASSIGN_OR_RETURN(helpers::Instant at, helpers::ParseISOTimestamp(since));
  return std::chrono::floor<std::chrono::milliseconds>(at).time_since_epoch().count();
}

// The order of the tests matters. An append-only row stays even against a later push. An identical
// document is kept whatever its time, so sending a record again is harmless. What remains is
// older, or equally old with other content, and there the stored copy wins.
Verdict Decide(const wire::Kind& kind, const std::optional<StoredRow>& stored,
               const wire::CheckedRecord& pushed) {
  if (!stored) return Verdict::kStore;
  if (kind.append_only) return Verdict::kKeep;
  if (pushed.time > stored->time) return Verdict::kStore;
  if (pushed.document == stored->document) return Verdict::kKeep;
  return Verdict::kReject;
}

Result<RowPage> ReadPage(AccountTx& tx, std::string_view kind, std::int64_t since,
                         std::int64_t limit, std::string_view skip_origin, std::int64_t now_ms,
                         std::int64_t& clock) {
  auto page_size = static_cast<std::int64_t>(wire::kBatchRowLimit);
  if (limit > 0 && limit < page_size) page_size = limit;
  RowPage page;
  NV_ASSIGN_OR_RETURN(page.rows,
                      tx.RowsAfter(kind, since, static_cast<int>(page_size), skip_origin));
  // A full page may have more rows behind it, so its cursor goes no further than its last row.
  // Reading resumes strictly after that stamp, which is why rows of one kind stored together must
  // not share a stamp.
  if (static_cast<std::int64_t>(page.rows.size()) == page_size) {
    page.server_time = page.rows.back().stamp;
  } else {
    clock = std::max(clock, now_ms);
    page.server_time = clock;
  }
  return page;
}

Result<wire::BatchSyncResponse> RunBatch(Store& store, std::string_view account_id,
                                         std::string_view installation_id,
                                         const wire::BatchSyncRequest& request, TimePoint now,
                                         const BatchHooks& hooks) {
  // The records' own checks need no lock: done before the transaction.
  std::array<CheckedList, wire::kKinds.size()> checked;
  for (const auto& kind : wire::kKinds) {
    const auto& pushed = request.push[wire::IndexOf(kind)];
    if (!pushed) continue;
    auto& list = checked[wire::IndexOf(kind)];
    list.reserve(pushed->size());
    for (const Json& record : *pushed) list.push_back(wire::CheckPushedRecord(kind, record));
  }
  // Cursors are parsed before the transaction, so an unreadable one fails the batch before
  // anything is stored.
  std::array<std::int64_t, wire::kKinds.size()> since{};
  for (const auto& kind : wire::kKinds) {
    if (const auto& cursor = request.pull[wire::IndexOf(kind)]) {
      NV_ASSIGN_OR_RETURN(since[wire::IndexOf(kind)], CursorMillis(cursor->since));
    }
  }
  const std::int64_t now_ms = UnixMillis(now);

  wire::BatchSyncResponse answer;
  Status st = store.WithAccount(account_id, [&](AccountTx& tx) -> Status {
    // Cleared first, so that if this function were run again it would not append to an earlier
    // run's answer.
    answer = {};
    NV_ASSIGN_OR_RETURN(const std::int64_t clock_before, tx.StampClock());
    std::int64_t clock = clock_before;
    // Every row stored by this batch lies above every stamp and cursor handed out before.
    const std::int64_t base = std::max(now_ms, clock_before + 1);
    for (const wire::Kind* kind : PushOrder()) {
      std::size_t i = wire::IndexOf(*kind);
      if (!request.push[i]) continue;
      wire::PushKindResponse& out = answer.push[i].emplace();
      const CheckedList& list = checked[i];
      // The kind's stored copies read at once, its new versions written at once.
      std::vector<std::string> ids;
      for (const auto& record : list) {
        if (record) ids.push_back(record->id);
      }
      NV_ASSIGN_OR_RETURN(auto found, tx.FindRows(kind->push_key, ids));
      // The keys are views into the rows of `found`, which must stay unchanged while the map is in
      // use.
      std::map<std::string_view, const StoredRow*> stored_by_id;
      for (const StoredRow& row : found) stored_by_id[row.id] = &row;
      std::vector<StoredRow> to_store;
      for (std::size_t n = 0; n < list.size(); ++n) {
        if (!list[n]) {
          out.failed.push_back(list[n].error());
          continue;
        }
        const wire::CheckedRecord& record = *list[n];
        std::optional<StoredRow> stored;
        if (auto it = stored_by_id.find(record.id); it != stored_by_id.end()) stored = *it->second;
        switch (Decide(*kind, stored, record)) {
          case Verdict::kStore: {
            // The stamp is the base plus the record's place in the push. With base 1501, records 0
            // and 2 get 1501 and 1503 if record 1 is not stored; the gap does no harm. Another
            // kind may reuse these numbers, as each kind has its own cursor.
            to_store.push_back(StoredRow{std::string(kind->push_key), record.id, record.time,
                                         base + static_cast<std::int64_t>(n),
                                         std::string(installation_id), record.document});
            // May run ahead of now_ms in a large batch; the next batch then starts above it.
            clock = std::max(clock, to_store.back().stamp);
            out.accepted.push_back(record.id);
            break;
          }
          case Verdict::kKeep:
            out.accepted.push_back(record.id);
            break;
          case Verdict::kReject: {
            NV_ASSIGN_OR_RETURN(Json winner, StoredDocument(*stored));
            out.rejected.push_back(std::move(winner));
            break;
          }
        }
      }
      // Called even when no version is to be stored, as long as the kind was pushed. The ids are
      // already in `accepted`, so a version the hook drops is still reported as accepted.
      if (hooks.before_store) NV_RETURN_IF_ERROR(hooks.before_store(tx, *kind, to_store));
      NV_RETURN_IF_ERROR(tx.PutRows(to_store));
    }
    // Pulls come after all the pushes, so their pages see the batch's own effects, and a short
    // page's cursor lies at or above every stamp given out here.
    for (const auto& kind : wire::kKinds) {
      std::size_t i = wire::IndexOf(kind);
      const auto& cursor = request.pull[i];
      if (!cursor) continue;
      // A station's own deletion records come back to it: after its database was put back
      // to an older copy, they are how it learns what it had removed since.
      const std::string_view skip = kind.push_key == "syncDeletions" ? "" : installation_id;
      NV_ASSIGN_OR_RETURN(
          RowPage page, ReadPage(tx, kind.push_key, since[i], cursor->limit, skip, now_ms, clock));
      wire::PullKindResponse& out = answer.pull[i].emplace();
      out.rows.reserve(page.rows.size());
      for (const StoredRow& row : page.rows) {
        NV_ASSIGN_OR_RETURN(Json doc, StoredDocument(row));
        out.rows.push_back(std::move(doc));
      }
      out.server_time = StampText(page.server_time);
    }
    // Saved in the same transaction as the rows, so stamps and clock take effect together or not
    // at all.
    if (clock != clock_before) NV_RETURN_IF_ERROR(tx.SetStampClock(clock));
    return Ok();
  });
  if (!st) return Fail(st.error());
  return answer;
}

void MountBatchRoute(http::Router& router, Store& store, std::shared_ptr<const Clock> clock,
                     BatchHooks hooks) {
  // The handler keeps a reference to the store, which must outlive the router, but owns its clock
  // pointer and hooks.
  router.Handle(
      "POST", kBatchPath,
      {[&store, clock = std::move(clock), hooks = std::move(hooks)](http::Context& c) {
        auto request = wire::DecodeBatchRequest(c.request().body);
        if (!request) return c.JSON(400, Json{{"error", request.error().message}});
        std::string account = c.GetString("account_id");
        auto answer =
            RunBatch(store, account, c.GetString("installation_id"), *request, clock->Now(), hooks);
        if (!answer) {
          // The cause goes to the log only; the station gets a fixed text.
          LOG("cloud: failed to run a batch of account {}: {}", account, answer.error().message);
          return c.JSON(500, Json{{"error", "failed to store the batch"}});
        }
        http::HttpResponse& res = c.response();
        res.status = 200;
        res.SetHeader("Content-Type", "application/json; charset=utf-8");
        res.body = wire::EncodeBatchResponse(*answer);
        res.written = true;
      }});
}

}  // namespace norvessa::cloud
