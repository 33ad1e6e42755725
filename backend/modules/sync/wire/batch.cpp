#include "modules/sync/wire/batch.h"

#include <fmt/format.h>

#include <unordered_set>

#include "core/helpers/timestamps.h"

namespace norvessa::sync::wire {
namespace {

std::unexpected<Error> Refuse(std::string_view place, std::string_view what) {
  return Fail(MakeError(fmt::format("invalid batch request: {}: {}", place, what),
                        ErrorKind::kInvalidInput));
}

// Characters, not bytes: the parser has already refused text that is not UTF-8.
std::size_t CharacterCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

Result<std::vector<Json>> DecodePushList(std::string_view key, Json& list) {
  std::string place = fmt::format("push.{}", key);
  if (!list.is_array()) return Refuse(place, "not a list");
  if (list.size() > kBatchRowLimit) {
    return Refuse(place, fmt::format("more than {} records", kBatchRowLimit));
  }
  std::vector<Json> records;
  records.reserve(list.size());
  std::unordered_set<std::string> ids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    Json& record = list[i];
    if (!record.is_object()) return Refuse(fmt::format("{}[{}]", place, i), "not an object");
    auto id = record.find("id");
    if (id != record.end() && id->is_string() &&
        !ids.insert(id->get_ref<const std::string&>()).second) {
      return Refuse(fmt::format("{}[{}]", place, i),
                    fmt::format("id \"{}\" given twice", id->get_ref<const std::string&>()));
    }
    records.push_back(std::move(record));
  }
  return records;
}

Result<PullCursorRequest> DecodePullCursor(std::string_view key, const Json& entry) {
  std::string place = fmt::format("pull.{}", key);
  if (!entry.is_object()) return Refuse(place, "not an object");
  PullCursorRequest cursor;
  auto since = entry.find("since");
  if (since == entry.end()) return Refuse(place + ".since", "missing");
  if (!since->is_string()) return Refuse(place + ".since", "not a text");
  cursor.since = since->get<std::string>();
  if (auto normal = helpers::NormalizeISOTimestamp(cursor.since); !normal) {
    return Refuse(place + ".since", normal.error().message);
  }
  auto limit = entry.find("limit");
  if (limit != entry.end() && !limit->is_null()) {
    if (limit->is_number_unsigned()) {
      auto value = limit->get<std::uint64_t>();
      cursor.limit = value > static_cast<std::uint64_t>(INT64_MAX)
                         ? INT64_MAX
                         : static_cast<std::int64_t>(value);
    } else if (limit->is_number_integer() && limit->get<std::int64_t>() >= 0) {
      cursor.limit = limit->get<std::int64_t>();
    } else {
      return Refuse(place + ".limit", "not a whole number of 0 or more");
    }
  }
  return cursor;
}

Json EncodeFailure(const SyncRowFailure& f) { return Json{{"id", f.id}, {"reason", f.reason}}; }

}  // namespace

bool NestsWithin(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::string EncodeBatchRequest(const BatchSyncRequest& request) {
  Json body{{"push", Json::object()}, {"pull", Json::object()}};
  for (const Kind& kind : kKinds) {
    std::size_t i = IndexOf(kind);
    if (request.push[i]) {
      Json list = Json::array();
      for (const Json& record : *request.push[i]) list.push_back(record);
      body["push"][std::string(kind.push_key)] = std::move(list);
    }
    if (request.pull[i]) {
      Json cursor{{"since", request.pull[i]->since}};
      if (request.pull[i]->limit != 0) cursor["limit"] = request.pull[i]->limit;
      body["pull"][std::string(kind.push_key)] = std::move(cursor);
    }
  }
  return body.dump();
}

Result<BatchSyncRequest> DecodeBatchRequest(std::string_view text) {
  if (!NestsWithin(text, kMaxNesting)) {
    return Refuse("body", fmt::format("nested deeper than {} levels", kMaxNesting));
  }
  Json body = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return Refuse("body", "not a JSON object");
  BatchSyncRequest request;
  if (auto push = body.find("push"); push != body.end()) {
    if (!push->is_object()) return Refuse("push", "not an object");
    for (auto& [key, list] : push->items()) {
      const Kind* kind = KindOfPushKey(key);
      if (kind == nullptr) continue;  // a newer station's kind: left unanswered
      NV_ASSIGN_OR_RETURN(request.push[IndexOf(*kind)], DecodePushList(key, list));
    }
  }
  if (auto pull = body.find("pull"); pull != body.end()) {
    if (!pull->is_object()) return Refuse("pull", "not an object");
    for (const auto& [key, entry] : pull->items()) {
      const Kind* kind = KindOfPushKey(key);
      if (kind == nullptr) continue;
      NV_ASSIGN_OR_RETURN(request.pull[IndexOf(*kind)], DecodePullCursor(key, entry));
    }
  }
  return request;
}

std::string EncodeBatchResponse(const BatchSyncResponse& response) {
  Json body{{"push", Json::object()}, {"pull", Json::object()}};
  for (const Kind& kind : kKinds) {
    std::size_t i = IndexOf(kind);
    if (const auto& push = response.push[i]) {
      Json failed = Json::array();
      for (const auto& f : push->failed) failed.push_back(EncodeFailure(f));
      body["push"][std::string(kind.push_key)] = Json{{"accepted", push->accepted},
                                                      {"rejected", push->rejected},
                                                      {"failed", std::move(failed)}};
    }
    if (const auto& pull = response.pull[i]) {
      body["pull"][std::string(kind.push_key)] =
          Json{{std::string(kind.answer_key), pull->rows}, {"serverTime", pull->server_time}};
    }
  }
  return body.dump();
}

RecordDecoder DecoderOf(const Kind&) { return nullptr; }

std::expected<CheckedRecord, SyncRowFailure> CheckPushedRecord(const Kind& kind,
                                                               const Json& record) {
  SyncRowFailure failure;
  auto refuse = [&](std::string reason) {
    failure.reason = std::move(reason);
    return std::unexpected(std::move(failure));
  };
  auto id = record.find("id");
  if (id == record.end() || !id->is_string()) return refuse("id: missing or not a text");
  failure.id = id->get<std::string>();
  std::size_t length = CharacterCount(failure.id);
  if (length == 0 || length > kMaxIdLength) {
    return refuse(fmt::format("id: must be 1 to {} characters", kMaxIdLength));
  }
  auto time = record.find(kind.time_key);
  if (time == record.end() || !time->is_string()) {
    return refuse(fmt::format("{}: missing or not a text", kind.time_key));
  }
  auto canonical = helpers::NormalizeISOTimestamp(time->get_ref<const std::string&>());
  if (!canonical) return refuse(fmt::format("{}: {}", kind.time_key, canonical.error().message));
  std::string document = record.dump();
  if (document.size() > kMaxRecordBytes) {
    return refuse(fmt::format("record is larger than {} bytes", kMaxRecordBytes));
  }
  if (RecordDecoder decode = DecoderOf(kind)) {
    if (auto problem = decode(record)) return refuse(*problem);
  }
  return CheckedRecord{std::move(failure.id), std::move(*canonical), std::move(document)};
}

}  // namespace norvessa::sync::wire
