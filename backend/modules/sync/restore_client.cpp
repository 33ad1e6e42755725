/*
 * Turns the cloud's restore answers into checked rows. Both reads send one GET, parse the body and
 * refuse a wrong shape by naming the place, as in "patients[1]: not an object". FetchPages drives
 * Restore from the epoch, hands each page to its sink and moves the cursor on until a page comes
 * back short. FetchAll is that loop with a sink that gathers everything in memory.
 */
#include "modules/sync/restore_client.h"

#include <fmt/format.h>

#include "core/helpers/timestamps.h"

namespace norvessa::sync {
namespace {

Result<Json> ParseAnswer(const std::string& body) {
  try {
    return Json::parse(body);
  } catch (const Json::exception& e) {
    return Failf("{}", e.what());
  }
}

std::unexpected<Error> RefuseAnswer(std::string_view place, std::string_view what) {
  return Fail(MakeError(fmt::format("invalid restore answer: {}: {}", place, what),
                        ErrorKind::kInvalidInput));
}

}  // namespace

std::vector<const wire::Kind*> RestoredKinds() {
  std::vector<const wire::Kind*> kinds;
  for (const auto& kind : wire::kKinds) {
    // The pointers lead into the kinds table itself, so a caller owns nothing and must not free
    // them.
    if (!kind.restore_path.empty()) kinds.push_back(&kind);
  }
  return kinds;
}

Result<bool> RestoreStatus(Client& client, const CallCredentials& creds) {
  NV_ASSIGN_OR_RETURN(std::string body,
                      client.Do("GET", kRestoreStatusCallPath, {}, creds, std::nullopt));
  NV_ASSIGN_OR_RETURN(Json answer, ParseAnswer(body));
  if (!answer.is_object()) return RefuseAnswer("body", "not an object");
  auto enabled = answer.find("enabled");
  if (enabled == answer.end() || enabled->is_null()) return false;
  if (!enabled->is_boolean()) return RefuseAnswer("enabled", "not a boolean");
  return enabled->get<bool>();
}

Result<RestorePage> Restore(Client& client, const CallCredentials& creds, const wire::Kind& kind,
                            std::string_view since, std::int64_t limit) {
  // Checked before the call, so a kind without a restore path costs no request.
  if (kind.restore_path.empty()) return Failf("{} is never restored", kind.push_key);
  NV_ASSIGN_OR_RETURN(std::string body,
                      client.Do("GET", kind.restore_path,
                                {{"since", std::string(since)}, {"limit", std::to_string(limit)}},
                                creds, std::nullopt));
  NV_ASSIGN_OR_RETURN(Json answer, ParseAnswer(body));
  if (!answer.is_object()) return RefuseAnswer("body", "not an object");
  RestorePage page;
  const std::string key(kind.restore_answer_key);
  if (auto rows = answer.find(key); rows != answer.end() && !rows->is_null()) {
    if (!rows->is_array()) return RefuseAnswer(key, "not a list");
    page.rows.reserve(rows->size());
    wire::RecordDecoder decode = wire::DecoderOf(kind);
    for (std::size_t i = 0; i < rows->size(); ++i) {
      Json& row = (*rows)[i];
      std::string place = fmt::format("{}[{}]", key, i);
      if (!row.is_object()) return RefuseAnswer(place, "not an object");
      auto id = row.find("id");
      // The id is checked for every kind, also those without a decoder, because later copies of a
      // record are matched by it.
      if (id == row.end() || !id->is_string())
        return RefuseAnswer(place, "id: missing or not a text");
      if (decode) {
        if (auto problem = decode(row)) return RefuseAnswer(place, *problem);
      }
      page.rows.push_back(std::move(row));
    }
  }
  if (auto time = answer.find("serverTime"); time != answer.end() && !time->is_null()) {
    if (!time->is_string()) return RefuseAnswer("serverTime", "not a text");
    page.server_time = time->get<std::string>();
  }
  return page;
}

Status FetchPages(Client& client, const CallCredentials& creds, const wire::Kind& kind,
                  const PageSink& take) {
  std::string cursor(kRestoreEpoch);
  for (;;) {
    NV_ASSIGN_OR_RETURN(RestorePage page, Restore(client, creds, kind, cursor, kRestorePageSize));
    // Measured before the sink runs, since the sink may move the rows out or empty the list. With
    // a limit of 200, 200 rows ask for another page and 199 end the kind.
    bool full = static_cast<std::int64_t>(page.rows.size()) >= kRestorePageSize;
    NV_RETURN_IF_ERROR(take(page.rows));
    if (!full) return Ok();
    // Only a full page needs a readable time, so the last page may leave it out.
    // "2024-05-01T12:00:00+02:00" becomes "2024-05-01T10:00:00.000Z"; without this step the text
    // comparison below would not follow time. An equal cursor is refused too, as it would fetch
    // the same page again.
    NV_ASSIGN_OR_RETURN(std::string next, helpers::NormalizeISOTimestamp(page.server_time));
    // Canonical instant texts order as their instants do.
    if (next <= cursor) return Failf(kCursorStuckText, kind.push_key);
    cursor = std::move(next);
  }
}

Result<std::vector<Json>> FetchAll(Client& client, const CallCredentials& creds,
                                   const wire::Kind& kind) {
  std::vector<Json> rows;
  NV_RETURN_IF_ERROR(FetchPages(client, creds, kind, [&](std::vector<Json>& page) -> Status {
    rows.insert(rows.end(), std::make_move_iterator(page.begin()),
                std::make_move_iterator(page.end()));
    return Ok();
  }));
  return rows;
}

}  // namespace norvessa::sync
