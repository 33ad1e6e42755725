#pragma once

// The batch call's envelope, as the station writes it and the cloud service reads it, and
// the answer the service writes and the station reads. Every half holds its kinds under
// their batch keys (kinds.h); here each half is held by the kind's place, so a kind is in a
// half or it is not, and the kinds are always written in the round's order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::sync::wire {

// Rows per kind and direction in one batch, in both the push lists and the pull pages.
inline constexpr std::size_t kBatchRowLimit = 200;
// What one pushed record may weigh, written compactly.
inline constexpr std::size_t kMaxRecordBytes = 1024 * 1024;
// The characters of a record's id.
inline constexpr std::size_t kMaxIdLength = 200;
// Deeper JSON than this is refused whole: nothing a station writes comes near it.
inline constexpr int kMaxNesting = 64;

// One entry per kind, at its place less one; absent when the kind is not in that half.
template <class T>
using PerKind = std::array<std::optional<T>, kKinds.size()>;

// The place (less one) of a kind in PerKind.
constexpr std::size_t IndexOf(const Kind& kind) { return static_cast<std::size_t>(kind.place - 1); }

struct PullCursorRequest {
  std::string since;       // an instant; the kind's pull cursor
  std::int64_t limit = 0;  // 0: not written, and the service's page size applies
  bool operator==(const PullCursorRequest&) const = default;
};

struct BatchSyncRequest {
  PerKind<std::vector<Json>> push;  // the kind's wire records
  PerKind<PullCursorRequest> pull;
  bool operator==(const BatchSyncRequest&) const = default;
};

struct SyncRowFailure {
  std::string id;
  std::string reason;
  bool operator==(const SyncRowFailure&) const = default;
};

struct PushKindResponse {
  std::vector<std::string> accepted;  // ids stored
  std::vector<Json> rejected;         // the service's winning copies, whole
  std::vector<SyncRowFailure> failed;
  bool operator==(const PushKindResponse&) const = default;
};

struct PullKindResponse {
  std::vector<Json> rows;   // written under the kind's answer rows key
  std::string server_time;  // the kind's next pull cursor
  bool operator==(const PullKindResponse&) const = default;
};

struct BatchSyncResponse {
  PerKind<PushKindResponse> push;
  PerKind<PullKindResponse> pull;
  bool operator==(const BatchSyncResponse&) const = default;
};

// Both halves always written, as objects that may be empty, each kind in place order; a
// pull cursor's limit is left out when 0.
std::string EncodeBatchRequest(const BatchSyncRequest& request);

// The service's reading of a batch body: a JSON object whose `push` (absent: empty) maps
// batch keys to lists of at most 200 objects with no id given twice, and whose `pull`
// (absent: empty) maps batch keys to objects with a text `since` that reads as an instant
// and an optional whole `limit` of 0 or more. Keys of kinds it does not know are dropped.
// The records themselves are checked one by one (CheckPushedRecord). Error (kind
// kInvalidInput): "invalid batch request: <place>: <what>", the place as
// "push.patients[3]" or "pull.invoices.since".
Result<BatchSyncRequest> DecodeBatchRequest(std::string_view body);

std::string EncodeBatchResponse(const BatchSyncResponse& response);

// What the service keeps of a pushed record that passed its checks.
struct CheckedRecord {
  std::string id;
  std::string time;      // the kind's time key in the canonical instant form
  std::string document;  // the record written compactly, its keys in the order received
};

// A pushed record's own checks: a text `id` of 1 to 200 characters, the kind's time key an
// instant, at most 1 MiB written compactly, and decoding as the kind's wire record where
// the kind has its decoder. A record that fails is refused for good with the reason; its
// id is the record's text `id` (empty when it has none).
std::expected<CheckedRecord, SyncRowFailure> CheckPushedRecord(const Kind& kind,
                                                               const Json& record);

// The decoder of a kind's wire record: the reason it does not decode, or empty when it
// does. Kinds whose wire record has no decoder in this library yet have none (null), and
// their records are checked on id, time and size alone.
using RecordDecoder = std::optional<std::string> (*)(const Json& record);
RecordDecoder DecoderOf(const Kind& kind);

// True when the text's brackets nest no deeper than `max_depth` (strings skipped).
bool NestsWithin(std::string_view json_text, int max_depth);

}  // namespace norvessa::sync::wire
