/*
 * Answers the reads a station makes to restore an account's data. A page request runs from
 * ParseRestoreQuery through ReadRestorePage, which reads the rows and may raise the account's
 * stamp clock in one transaction, to EncodeRestorePage, which joins the stored documents into the
 * answer text. A separate status route tells whether there is anything to restore. The page routes
 * are made from the table of kinds, and the account id comes from the request context, where the
 * service's checks have put it.
 */
#include "cloud/restore.h"

#include <charconv>
#include <limits>

#include "core/base/log.h"
#include "core/http/query.h"

namespace norvessa::cloud {
namespace {

namespace wire = sync::wire;

std::unexpected<Error> Refuse(std::string_view parameter, std::string_view what) {
  return Fail(MakeError(fmt::format("invalid restore request: {}: {}", parameter, what),
                        ErrorKind::kInvalidInput));
}

// Sends a body that is already JSON text. Going through c.JSON would mean parsing every stored
// document only to print it again.
void Answer(http::Context& c, int status, std::string body) {
  http::HttpResponse& res = c.response();
  res.status = status;
  res.SetHeader("Content-Type", "application/json; charset=utf-8");
  res.body = std::move(body);
  res.written = true;
}

// The error's own message goes to the log alone; the caller learns only which read failed.
void ReadFailed(http::Context& c, std::string_view what, const Error& e) {
  LOG("cloud: failed to read the {} of account {}: {}", what, c.GetString("account_id"), e.message);
  c.JSON(500, Json{{"error", fmt::format("failed to read the {}", what)}});
}

}  // namespace

Result<RestoreQuery> ParseRestoreQuery(std::string_view raw_query) {
  RestoreQuery query;
  auto since = http::QueryValue(raw_query, "since");
  if (!since) return Refuse("since", "missing");
  auto at = CursorMillis(*since);
  if (!at) return Refuse("since", at.error().message);
  query.since = *at;
  if (auto limit = http::QueryValue(raw_query, "limit")) {
    const char* begin = limit->data();
    const char* end = begin + limit->size();
    std::uint64_t value = 0;
    auto [stop, ec] = std::from_chars(begin, end, value);
    // from_chars stops at the first character that is not a digit, so "12x" fails on stop and "-5"
    // on its first character. The empty check comes first because the next test reads character 0.
    bool digits = !limit->empty() && (*limit)[0] >= '0' && (*limit)[0] <= '9' && stop == end;
    if (!digits || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
      return Refuse("limit", "not a whole number of 0 or more");
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A number too large is capped, not refused: 9223372036854775808 fits the unsigned value but
    // not the signed limit and becomes 9223372036854775807, and a longer run of digits ends the
    // same way through result_out_of_range.
    query.limit = ec == std::errc::result_out_of_range || value > kMax
                      ? std::numeric_limits<std::int64_t>::max()
                      : static_cast<std::int64_t>(value);
  }
  return query;
}

Result<RowPage> ReadRestorePage(Store& store, std::string_view account_id, const wire::Kind& kind,
                                const RestoreQuery& query, TimePoint now) {
  RowPage page;
  Status st = store.WithAccount(account_id, [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(const std::int64_t clock_before, tx.StampClock());
    std::int64_t clock = clock_before;
    // No installation is left out: a station restored from a local bundle gets back what it
    // wrote after the bundle was made.
    NV_ASSIGN_OR_RETURN(
        page, ReadPage(tx, kind.push_key, query.since, query.limit, "", UnixMillis(now), clock));
    // The clock is read, raised and written back under one transaction, so two page reads of an
    // account cannot overwrite each other's raise. An unchanged clock costs no write.
    if (clock != clock_before) NV_RETURN_IF_ERROR(tx.SetStampClock(clock));
    return Ok();
  });
  if (!st) return Fail(st.error());
  return page;
}

std::string EncodeRestorePage(const wire::Kind& kind, const RowPage& page) {
  // The documents were stored as compact JSON text: they go out as they are.
  std::size_t size = kind.restore_answer_key.size() + 64;
  // One byte per row stands for its comma, and the 64 above allow for the punctuation and the
  // server time. This only sizes the reservation; a longer text would still be built correctly.
  for (const StoredRow& row : page.rows) size += row.document.size() + 1;
  std::string out;
  out.reserve(size);
  out += '{';
  out += Json(std::string(kind.restore_answer_key)).dump();
  out += ":[";
  for (std::size_t i = 0; i < page.rows.size(); ++i) {
    if (i > 0) out += ',';
    out += page.rows[i].document;
  }
  out += "],\"serverTime\":";
  out += Json(StampText(page.server_time)).dump();
  out += '}';
  return out;
}

// Asks each restorable kind for a single row and stops at the first hit. RowsAfter wants stamps
// strictly above its cursor, so the lowest int64 serves as "from the beginning", and the empty
// origin leaves no installation out.
Result<bool> RestoreEnabled(Store& store, std::string_view account_id) {
  bool enabled = false;
  Status st = store.WithAccount(account_id, [&](AccountTx& tx) -> Status {
    for (const auto& kind : wire::kKinds) {
      if (kind.restore_path.empty()) continue;
      NV_ASSIGN_OR_RETURN(
          auto first, tx.RowsAfter(kind.push_key, std::numeric_limits<std::int64_t>::min(), 1, ""));
      if (!first.empty()) {
        enabled = true;
        break;
      }
    }
    return Ok();
  });
  if (!st) return Fail(st.error());
  return enabled;
}

void MountRestoreRoutes(http::Router& router, Store& store, std::shared_ptr<const Clock> clock) {
  router.Handle("GET", kRestoreStatusPath, {[&store](http::Context& c) {
                  auto enabled = RestoreEnabled(store, c.GetString("account_id"));
                  if (!enabled) return ReadFailed(c, "restore status", enabled.error());
                  c.JSON(200, Json{{"enabled", *enabled}});
                }});
  for (const auto& kind : wire::kKinds) {
    if (kind.restore_path.empty()) continue;
    // The handler keeps references to the store and to the entry in kKinds, so both must outlive
    // the router; the clock is held by a shared pointer of its own.
    router.Handle(
        "GET", kind.restore_path, {[&store, clock, &kind](http::Context& c) {
          auto query = ParseRestoreQuery(c.request().query);
          if (!query) return c.JSON(400, Json{{"error", query.error().message}});
          auto page = ReadRestorePage(store, c.GetString("account_id"), kind, *query, clock->Now());
          if (!page) {
            return ReadFailed(c, fmt::format("{} restore page", kind.push_key), page.error());
          }
          Answer(c, 200, EncodeRestorePage(kind, *page));
        }});
  }
}

}  // namespace norvessa::cloud
