/*
 * Wraps DecodeMessageInto and EncodeMessageInto, which return the reason for a failure or empty
 * text on success, in the program's Result type. On failure the partly filled message or buffer is
 * dropped.
 */
#include "modules/network/mdns/dns.h"

namespace norvessa::network::mdns {

Result<Message> DecodeMessage(std::span<const uint8_t> packet) {
  Message m;
  if (auto why = DecodeMessageInto(packet, m); !why.empty()) {
    return Fail(MakeError("malformed DNS message: " + why, ErrorKind::kInvalidInput));
  }
  return m;
}

Result<std::vector<uint8_t>> EncodeMessage(const Message& message) {
  std::vector<uint8_t> out;
  if (auto why = EncodeMessageInto(message, out); !why.empty()) {
    return Fail(MakeError("failed to encode DNS message: " + why, ErrorKind::kInvalidInput));
  }
  return out;
}

}  // namespace norvessa::network::mdns
