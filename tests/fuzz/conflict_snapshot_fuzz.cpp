// libFuzzer target for the conflict log's snapshot readers: arbitrary bytes as the
// discarded or the kept copy of a conflict of each reviewable kind, in either form (the
// first byte picks the kind, the reader and the kept source). A reader returns a record or
// an error, never anything else; a record read from the local-record form reads back the
// same once its row is written in that form again, and one read from the wire form once
// written as its wire record again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modules/sync/review_kinds.h"

namespace {

using namespace norvessa;

template <class Kind>
void Read(std::uint8_t pick, std::string_view data) {
  using Wire = typename sync::KindTraits<Kind>::Wire;
  const bool discarded = (pick & 1) != 0;
  const bool cloud = (pick & 2) != 0;
  const std::string_view source = cloud ? sync::kKeptCloud : sync::kKeptLocal;
  Result<Wire> record =
      discarded ? sync::DiscardedRow<Kind>(source, data) : sync::KeptRow<Kind>(source, data);
  if (!record) {
    if (record.error().message.empty()) std::abort();
    return;
  }
  // Which form the reader took: the local row when a discarded copy was kept "cloud" or a
  // kept copy was kept "local".
  const bool local_form = discarded == cloud;
  if (local_form) {
    Json j = Json::parse(data, nullptr, /*allow_exceptions=*/false);
    auto row = sync::FromLocalRecordJson<typename sync::KindTraits<Kind>::Row>(j);
    if (!row) std::abort();
    auto again = discarded ? sync::DiscardedRow<Kind>(source, sync::LocalRecordJson(*row).dump())
                           : sync::KeptRow<Kind>(source, sync::LocalRecordJson(*row).dump());
    if (!again || !(*again == *record)) std::abort();
  } else {
    auto again = jsonrec::ParseJson<Wire>(jsonrec::ToJson(*record).dump());
    if (!again || !(*again == *record)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch ((pick >> 2) % 5) {
    case 0: Read<sync::kinds::Patients>(pick, body); break;
    case 1: Read<sync::kinds::Appointments>(pick, body); break;
    case 2: Read<sync::kinds::Consultations>(pick, body); break;
    case 3: Read<sync::kinds::Payments>(pick, body); break;
    default: Read<sync::kinds::PaymentTransactions>(pick, body); break;
  }
  return 0;
}
