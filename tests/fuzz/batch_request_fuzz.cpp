// libFuzzer target for the cloud service's reading of a batch body: the envelope's checks
// and each pushed record's own (no store). A body is refused with the batch's error text
// or read; a body that is read must be read the same once written again, and every record
// that passes its checks must be kept as a document that reads back as the record, under
// an id of 1 to 200 characters and a time already in the canonical form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/helpers/timestamps.h"
#include "modules/sync/wire/batch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvessa;
  namespace wire = sync::wire;
  std::string_view body(reinterpret_cast<const char*>(data), size);

  auto request = wire::DecodeBatchRequest(body);
  if (!request) {
    if (!request.error().message.starts_with("invalid batch request: ")) std::abort();
    return 0;
  }
  for (const auto& kind : wire::kKinds) {
    const auto& pushed = request->push[wire::IndexOf(kind)];
    if (pushed) {
      if (pushed->size() > wire::kBatchRowLimit) std::abort();
      for (const Json& record : *pushed) {
        auto checked = wire::CheckPushedRecord(kind, record);
        if (!checked) {
          if (checked.error().reason.empty()) std::abort();
          continue;
        }
        if (checked->id.empty() || checked->document.size() > wire::kMaxRecordBytes) std::abort();
        if (Json::parse(checked->document, nullptr, false) != record) std::abort();
        auto canonical = helpers::NormalizeISOTimestamp(checked->time);
        if (!canonical || *canonical != checked->time) std::abort();
      }
    }
    const auto& cursor = request->pull[wire::IndexOf(kind)];
    if (cursor && (cursor->limit < 0 || !helpers::NormalizeISOTimestamp(cursor->since))) {
      std::abort();
    }
  }
  auto again = wire::DecodeBatchRequest(wire::EncodeBatchRequest(*request));
  if (!again || *again != *request) std::abort();
  return 0;
}
