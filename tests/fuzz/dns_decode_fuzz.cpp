// libFuzzer target for the DNS decoder: any byte string must be refused or decoded without
// a crash, an out-of-bounds read or an endless walk, and whatever decodes must encode and
// decode back to the same message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "modules/network/mdns/dns_wire.h"

using norvessa::network::mdns::DecodeMessageInto;
using norvessa::network::mdns::EncodeMessageInto;
using norvessa::network::mdns::Message;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Message m;
  if (!DecodeMessageInto(std::span<const uint8_t>(data, size), m).empty()) return 0;
  std::vector<uint8_t> bytes;
  // Re-encoding may exceed the size limit when the input compressed more cleverly than we
  // do; that is a refusal, not a fault.
  if (!EncodeMessageInto(m, bytes).empty()) return 0;
  Message again;
  if (!DecodeMessageInto(bytes, again).empty() || !(again == m)) std::abort();
  return 0;
}
