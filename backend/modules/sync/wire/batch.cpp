/*
 * Writes and reads the JSON of a batch sync, both the request and the answer, and checks their
 * contents. Each document has a push half and a pull half, keyed by the kinds' push keys, and in
 * memory each kind has an optional slot at its index. The decoders judge the shape and move the
 * records out of the parsed document. The contents are judged separately: CheckPushedRecord looks
 * at one pushed record, and CheckBatchAnswer at a whole answer against the request that led to it.
 */
#include "modules/sync/wire/batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "core/helpers/timestamps.h"

namespace norvessa::sync::wire {
namespace {

// The place is a path into the document, such as "push.patients[3]", so the sender can find the
// value at fault.
std::unexpected<Error> Refuse(std::string_view place, std::string_view what) {
  return Fail(MakeError(fmt::format("invalid batch request: {}: {}", place, what),
                        ErrorKind::kInvalidInput));
}

// Characters, not bytes: the parser has already refused text that is not UTF-8.
std::size_t CharacterCount(std::string_view text) {
  std::size_t n = 0;
  // Counts each byte that does not continue a character, that is, whose top bits are not 10. The
  // two bytes of "é", C3 and A9, count as one, because A9 & C0 is 80.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Takes the list by mutable reference because it empties it: the records are moved out, and the
// list must not be read afterwards.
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
    // Only two equal text ids refuse the batch. A record whose id is missing or not a text passes
    // here, since CheckPushedRecord can turn that down for the single record.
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
  // Normalised only to prove that it reads; the cursor keeps the text as it was sent.
  if (auto normal = helpers::NormalizeISOTimestamp(cursor.since); !normal) {
    return Refuse(place + ".since", normal.error().message);
  }
  auto limit = entry.find("limit");
  // An absent or null limit is left at the cursor's initial value.
  if (limit != entry.end() && !limit->is_null()) {
    if (limit->is_number_unsigned()) {
      auto value = limit->get<std::uint64_t>();
      // The parser reads non-negative whole numbers as unsigned, so a value may exceed what the
      // signed field holds. It is capped and not wrapped: 18446744073709551615 becomes
      // 9223372036854775807, where a plain cast would give -1.
      cursor.limit = value > static_cast<std::uint64_t>(INT64_MAX)
                         ? INT64_MAX
                         : static_cast<std::int64_t>(value);
    } else if (limit->is_number_integer() && limit->get<std::int64_t>() >= 0) {
      cursor.limit = limit->get<std::int64_t>();
    } else {
      // Reached by -1, by a text, and by 2.0, which the parser holds as a floating-point number.
      return Refuse(place + ".limit", "not a whole number of 0 or more");
    }
  }
  return cursor;
}

std::unexpected<Error> RefuseAnswer(std::string_view place, std::string_view what) {
  return Fail(MakeError(fmt::format("batch answer refused: {}: {}", place, what),
                        ErrorKind::kInvalidInput));
}

// A member that may be absent (then empty) but must have its type when present.
Result<Json*> Member(Json& object, std::string_view key, const std::string& place,
                     Json::value_t type) {
  auto it = object.find(key);
  // Null counts as absent, and success with a null pointer is how the caller learns of it. A
  // non-null result points into the object and lives only as long as that does.
  if (it == object.end() || it->is_null()) return static_cast<Json*>(nullptr);
  if (it->type() != type) {
    return RefuseAnswer(fmt::format("{}.{}", place, key),
                        type == Json::value_t::array    ? "not a list"
                        : type == Json::value_t::object ? "not an object"
                                                        : "not a text");
  }
  return &*it;
}

// A record of an answer: an object with a non-empty text id and its kind's time key.
Status CheckAnswerRecord(const Kind& kind, const Json& record, const std::string& place) {
  if (!record.is_object()) return RefuseAnswer(place, "not an object");
  auto id = record.find("id");
  if (id == record.end()) return RefuseAnswer(place, "missing id");
  if (!id->is_string() || id->get_ref<const std::string&>().empty()) {
    return RefuseAnswer(place, "id: not a non-empty text");
  }
  auto time = record.find(kind.time_key);
  if (time == record.end()) return RefuseAnswer(place, fmt::format("missing {}", kind.time_key));
  if (!time->is_string()) return RefuseAnswer(place, fmt::format("{}: not a text", kind.time_key));
  if (auto t = helpers::NormalizeISOTimestamp(time->get_ref<const std::string&>()); !t) {
    return RefuseAnswer(place, fmt::format("{}: {}", kind.time_key, t.error().message));
  }
  // Not every kind need have a decoder; without one, only the id and the time are checked.
  if (RecordDecoder decode = DecoderOf(kind)) {
    if (auto problem = decode(record)) return RefuseAnswer(place, *problem);
  }
  return Ok();
}

// The records are moved out of the parsed answer rather than copied.
void TakeAll(Json& list, std::vector<Json>& into) {
  // The list keeps its length but its items are left moved-from.
  into.reserve(list.size());
  for (auto& item : list) into.push_back(std::move(item));
}

Json EncodeFailure(const SyncRowFailure& f) { return Json{{"id", f.id}, {"reason", f.reason}}; }

}  // namespace

// Measures the depth without parsing, so that it can run before the parser meets the text. With a
// limit of 2, "[[1]]" passes and "[[[" fails at the third bracket. Whether the brackets match is
// left to the parser.
bool NestsWithin(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // Brackets inside strings do not count, so the end of a string must be found exactly. An
      // escape covers just the next character: in "a\"[" the middle quote does not close the
      // string, and the bracket stays text.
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

// The halves are written piece by piece: copying every record into one document first
// would double what a full batch holds.
void AppendList(std::string& out, const std::vector<Json>& records) {
  // Written straight into `out` (as `dump` writes into a string of its own).
  nlohmann::detail::serializer<Json> writer(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ');
  out += '[';
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    // Neither pretty-printed nor escaped to ASCII, so other characters go out as plain UTF-8.
    writer.dump(records[i], false, false, 0);
  }
  out += ']';
}

// The caller owns the flag and must set it to true when it opens a new object; otherwise that
// object would begin with a comma.
void AppendKey(std::string& out, bool& first, std::string_view key) {
  if (!first) out += ',';
  first = false;
  out += Json(std::string(key)).dump();
  out += ':';
}

// Kinds are written in the order of kKinds. A kind whose slot is unset is left out altogether,
// while one with an empty list is still written, as [].
std::string EncodeBatchRequest(const BatchSyncRequest& request) {
  std::string out = "{\"push\":{";
  bool first = true;
  for (const Kind& kind : kKinds) {
    if (const auto& rows = request.push[IndexOf(kind)]) {
      AppendKey(out, first, kind.push_key);
      AppendList(out, *rows);
    }
  }
  out += "},\"pull\":{";
  first = true;
  for (const Kind& kind : kKinds) {
    if (const auto& cursor = request.pull[IndexOf(kind)]) {
      AppendKey(out, first, kind.push_key);
      Json entry{{"since", cursor->since}};
      // Zero is not sent; CheckBatchAnswer likewise holds a zero limit to the general row limit.
      if (cursor->limit != 0) entry["limit"] = cursor->limit;
      out += entry.dump();
    }
  }
  out += "}}";
  return out;
}

Result<BatchSyncRequest> DecodeBatchRequest(std::string_view text) {
  if (!NestsWithin(text, kMaxNesting)) {
    return Refuse("body", fmt::format("nested deeper than {} levels", kMaxNesting));
  }
  // With exceptions off, a text that does not parse gives a discarded value, which is no object,
  // so the next line refuses broken JSON as well as a valid document of another type.
  Json body = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return Refuse("body", "not a JSON object");
  BatchSyncRequest request;
  if (auto push = body.find("push"); push != body.end()) {
    if (!push->is_object()) return Refuse("push", "not an object");
    for (auto& [key, list] : push->items()) {
      const Kind* kind = KindOfPushKey(key);
      if (kind == nullptr) continue;  // a newer station's kind: left unanswered
      // The first bad list ends the decoding: a batch is refused whole, not in part.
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
  std::string out = "{\"push\":{";
  bool first = true;
  for (const Kind& kind : kKinds) {
    if (const auto& push = response.push[IndexOf(kind)]) {
      AppendKey(out, first, kind.push_key);
      out += "{\"accepted\":" + Json(push->accepted).dump() + ",\"rejected\":";
      AppendList(out, push->rejected);
      Json failed = Json::array();
      for (const auto& f : push->failed) failed.push_back(EncodeFailure(f));
      out += ",\"failed\":" + failed.dump() + "}";
    }
  }
  out += "},\"pull\":{";
  first = true;
  for (const Kind& kind : kKinds) {
    if (const auto& pull = response.pull[IndexOf(kind)]) {
      AppendKey(out, first, kind.push_key);
      out += '{';
      bool inner = true;
      // The rows stand under the kind's answer key inside an entry that is itself under its push
      // key; DecodeBatchResponse looks them up by the same pair.
      AppendKey(out, inner, kind.answer_key);
      AppendList(out, pull->rows);
      out += ",\"serverTime\":" + Json(pull->server_time).dump() + "}";
    }
  }
  out += "}}";
  return out;
}

namespace {

// Builds the answer's document as the library's own reader does, but gathers each object's
// members in a vector of its own until the object closes. The library's object type keeps
// its keys constant, so growing it copies every member with all it holds: the answer's
// kinds, each with its rows, were copied again at every doubling, some 9 MB at once for a
// full answer. Here members move, and every object and list ends at its exact size.
class AnswerDocument final : public nlohmann::json_sax<Json> {
 public:
  // Call once, after the parse has ended; it moves the finished document out.
  Json Take() { return std::move(root_); }

  bool null() override { return Put(Json(nullptr)); }
  bool boolean(bool v) override { return Put(Json(v)); }
  bool number_integer(number_integer_t v) override { return Put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Put(Json(v)); }
  bool number_float(number_float_t v, const string_t& /*text*/) override { return Put(Json(v)); }
  bool string(string_t& v) override { return Put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return Put(Json::binary(std::move(v))); }
  bool start_object(std::size_t /*size*/) override {
    open_.push_back({true, {}, {}, {}});
    return true;
  }
  // The key is parked in the open object until its value is complete. A nested object opens an
  // entry of its own, so the outer key is still there when the nested value is put.
  bool key(string_t& k) override {
    open_.back().key = std::move(k);
    return true;
  }
  bool end_object() override {
    // The entry is taken off the stack before Put runs, so that the finished object goes into its
    // parent and not into itself.
    Open done = std::move(open_.back());
    open_.pop_back();
    Json object(Json::value_t::object);
    auto& members = object.get_ref<Json::object_t&>();
    members.reserve(done.members.size());
    for (auto& [k, v] : done.members) {
      // A repeated key keeps its first place and its last value, as the library's reader.
      if (auto at = members.find(k); at != members.end()) {
        // For {"a":1,"b":2,"a":3} the result is a=3, b=2.
        at->second = std::move(v);
      } else {
        members.emplace_back(std::move(k), std::move(v));
      }
    }
    return Put(std::move(object));
  }
  bool start_array(std::size_t /*size*/) override {
    open_.push_back({false, {}, {}, {}});
    return true;
  }
  bool end_array() override {
    Open done = std::move(open_.back());
    open_.pop_back();
    Json list(Json::value_t::array);
    auto& items = list.get_ref<Json::array_t&>();
    items = std::move(done.items);
    // Gives back the spare room left by growing one item at a time.
    items.shrink_to_fit();
    return Put(std::move(list));
  }
  bool parse_error(std::size_t /*at*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& e) override {
    // Throwing carries the parser's message out to DecodeBatchResponse, which catches it and makes
    // it a refusal.
    throw e;
  }

 private:
  // One object or list not yet closed; the flag tells whether members and key are in use, or
  // items.
  struct Open {
    bool object;
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;
    std::string key;
  };

  // Every value, plain or finished container, passes through here: it becomes the root when
  // nothing is open, otherwise a member or an item of the innermost container. The true it returns
  // tells the parser to go on.
  bool Put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (Open& in = open_.back(); in.object) {
      in.members.emplace_back(std::move(in.key), std::move(value));
    } else {
      in.items.push_back(std::move(value));
    }
    return true;
  }

  std::vector<Open> open_;
  Json root_;
};

}  // namespace

Result<BatchSyncResponse> DecodeBatchResponse(std::string_view text) {
  if (!NestsWithin(text, kMaxNesting)) {
    return RefuseAnswer("body", fmt::format("nested deeper than {} levels", kMaxNesting));
  }
  Json body;
  try {
    AnswerDocument document;
    Json::sax_parse(text, &document);
    body = document.Take();
  } catch (const Json::exception& e) {
    return Fail(MakeError(fmt::format("batch answer refused: {}", e.what()),
                          ErrorKind::kInvalidInput));
  }
  if (!body.is_object()) return RefuseAnswer("body", "not an object");
  BatchSyncResponse answer;
  using T = Json::value_t;
  // A missing half gives a null pointer, and the loop then leaves that half's slots unset.
  NV_ASSIGN_OR_RETURN(Json* push, Member(body, "push", "answer", T::object));
  NV_ASSIGN_OR_RETURN(Json* pull, Member(body, "pull", "answer", T::object));
  // Walks the known kinds rather than the document's keys, so a key of no known kind is ignored.
  for (const Kind& kind : kKinds) {
    std::string key(kind.push_key);
    if (push != nullptr && push->contains(key) && !(*push)[key].is_null()) {
      std::string place = "push." + key;
      Json& entry = (*push)[key];
      if (!entry.is_object()) return RefuseAnswer(place, "not an object");
      // The slot is set before its members are read, so an empty entry {} still counts as an
      // answer for the kind, with empty lists.
      PushKindResponse& out = answer.push[IndexOf(kind)].emplace();
      NV_ASSIGN_OR_RETURN(Json* accepted, Member(entry, "accepted", place, T::array));
      NV_ASSIGN_OR_RETURN(Json* rejected, Member(entry, "rejected", place, T::array));
      NV_ASSIGN_OR_RETURN(Json* failed, Member(entry, "failed", place, T::array));
      for (std::size_t i = 0; accepted != nullptr && i < accepted->size(); ++i) {
        if (!(*accepted)[i].is_string()) {
          return RefuseAnswer(fmt::format("{}.accepted[{}]", place, i), "not a text");
        }
        out.accepted.push_back((*accepted)[i].get<std::string>());
      }
      if (rejected != nullptr) TakeAll(*rejected, out.rejected);
      for (std::size_t i = 0; failed != nullptr && i < failed->size(); ++i) {
        std::string at = fmt::format("{}.failed[{}]", place, i);
        Json& f = (*failed)[i];
        if (!f.is_object()) return RefuseAnswer(at, "not an object");
        NV_ASSIGN_OR_RETURN(Json* id, Member(f, "id", at, T::string));
        NV_ASSIGN_OR_RETURN(Json* reason, Member(f, "reason", at, T::string));
        // A missing id or reason becomes an empty text. CheckBatchAnswer refuses the empty id
        // later; an empty reason is let through.
        out.failed.push_back({id ? id->get<std::string>() : "",
                              reason ? reason->get<std::string>() : ""});
      }
    }
    if (pull != nullptr && pull->contains(key) && !(*pull)[key].is_null()) {
      std::string place = "pull." + key;
      Json& entry = (*pull)[key];
      if (!entry.is_object()) return RefuseAnswer(place, "not an object");
      PullKindResponse& out = answer.pull[IndexOf(kind)].emplace();
      NV_ASSIGN_OR_RETURN(Json* rows, Member(entry, kind.answer_key, place, T::array));
      NV_ASSIGN_OR_RETURN(Json* time, Member(entry, "serverTime", place, T::string));
      if (rows != nullptr) TakeAll(*rows, out.rows);
      if (time != nullptr) out.server_time = time->get<std::string>();
    }
  }
  return answer;
}

// Runs on a decoded answer and stops at the first problem. The request is needed only for the pull
// limits.
Status CheckBatchAnswer(const BatchSyncRequest& request, const BatchSyncResponse& answer) {
  for (const Kind& kind : kKinds) {
    std::size_t k = IndexOf(kind);
    std::string key(kind.push_key);
    if (const auto& push = answer.push[k]) {
      for (std::size_t i = 0; i < push->accepted.size(); ++i) {
        if (push->accepted[i].empty()) {
          return RefuseAnswer(fmt::format("push.{}.accepted[{}]", key, i), "empty id");
        }
      }
      for (std::size_t i = 0; i < push->rejected.size(); ++i) {
        NV_RETURN_IF_ERROR(CheckAnswerRecord(kind, push->rejected[i],
                                             fmt::format("push.{}.rejected[{}]", key, i)));
      }
      for (std::size_t i = 0; i < push->failed.size(); ++i) {
        if (push->failed[i].id.empty()) {
          return RefuseAnswer(fmt::format("push.{}.failed[{}]", key, i), "missing id");
        }
      }
    }
    if (const auto& pull = answer.pull[k]) {
      std::size_t asked = kBatchRowLimit;
      // A positive limit can only lower the bound: with 50 asked, 51 rows are refused, and a limit
      // above kBatchRowLimit still allows no more than that.
      if (const auto& cursor = request.pull[k]; cursor && cursor->limit > 0) {
        asked = std::min(asked, static_cast<std::size_t>(cursor->limit));
      }
      if (pull->rows.size() > asked) {
        return RefuseAnswer(fmt::format("pull.{}.rows", key),
                            fmt::format("{} rows where at most {} were asked", pull->rows.size(),
                                        asked));
      }
      std::unordered_set<std::string> ids;
      for (std::size_t i = 0; i < pull->rows.size(); ++i) {
        std::string place = fmt::format("pull.{}.rows[{}]", key, i);
        NV_RETURN_IF_ERROR(CheckAnswerRecord(kind, pull->rows[i], place));
        // Must follow CheckAnswerRecord: reading "id" from a constant object without that key is
        // undefined, and the check has made sure it is there and is a text.
        if (!ids.insert(pull->rows[i]["id"].get<std::string>()).second) {
          return RefuseAnswer(place, "id given twice");
        }
      }
      if (auto t = helpers::NormalizeISOTimestamp(pull->server_time); !t) {
        return RefuseAnswer(fmt::format("pull.{}.serverTime", key), t.error().message);
      }
    }
  }
  return Ok();
}

// Judges one record by itself, so the failure returned concerns that record alone and the rest of
// its batch can go on. A record that passes comes back with its id, its time in normalised form
// and its compact JSON.
std::expected<CheckedRecord, SyncRowFailure> CheckPushedRecord(const Kind& kind,
                                                               const Json& record) {
  SyncRowFailure failure;
  // Each refusal uses the shared failure, so it names the record once the id has been read and has
  // an empty id before that.
  auto refuse = [&](std::string reason) {
    failure.reason = std::move(reason);
    return std::unexpected(std::move(failure));
  };
  auto id = record.find("id");
  if (id == record.end() || !id->is_string()) return refuse("id: missing or not a text");
  failure.id = id->get<std::string>();
  // The limit is in characters: an id of ten "é" has length 10 although it takes 20 bytes.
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
  // Measured in bytes on the compact text just written, so spacing in the received document does
  // not count.
  if (document.size() > kMaxRecordBytes) {
    return refuse(fmt::format("record is larger than {} bytes", kMaxRecordBytes));
  }
  if (RecordDecoder decode = DecoderOf(kind)) {
    if (auto problem = decode(record)) return refuse(*problem);
  }
  // The id moves out of the failure here, so no refusal may come after this point.
  return CheckedRecord{std::move(failure.id), std::move(*canonical), std::move(document)};
}

}  // namespace norvessa::sync::wire
