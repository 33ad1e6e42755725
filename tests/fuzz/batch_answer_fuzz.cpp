// libFuzzer target for a station's reading of a batch answer: arbitrary bytes as the
// answer to a fixed request (every kind pulled, a few with a smaller limit), decoded and
// checked whole. An answer is refused with the answer's error text or accepted; one that
// is accepted must be accepted again, and read the same, once written again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modules/sync/wire/batch.h"

namespace {

norvessa::sync::wire::BatchSyncRequest FixedRequest() {
  namespace wire = norvessa::sync::wire;
  wire::BatchSyncRequest r;
  for (const auto& kind : wire::kKinds) {
    r.pull[wire::IndexOf(kind)] =
        wire::PullCursorRequest{"1970-01-01T00:00:00.000Z", kind.place % 5 == 0 ? 3 : 0};
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvessa;
  namespace wire = sync::wire;
  static const wire::BatchSyncRequest request = FixedRequest();
  std::string_view body(reinterpret_cast<const char*>(data), size);

  auto answer = wire::DecodeBatchResponse(body);
  Status checked = answer ? wire::CheckBatchAnswer(request, *answer)
                          : Status(std::unexpected(answer.error()));
  if (!checked) {
    if (!checked.error().message.starts_with("batch answer refused: ")) std::abort();
    return 0;
  }
  auto again = wire::DecodeBatchResponse(wire::EncodeBatchResponse(*answer));
  if (!again || *again != *answer || !wire::CheckBatchAnswer(request, *again)) std::abort();
  return 0;
}
