#pragma once

// The DNS message codec in the program's error style. A refused packet is an error of kind
// invalid input; decoding never throws.

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/error.h"
#include "modules/network/mdns/dns_wire.h"

namespace norvessa::network::mdns {

// "malformed DNS message: <why>"
Result<Message> DecodeMessage(std::span<const uint8_t> packet);
// "failed to encode DNS message: <why>"
Result<std::vector<uint8_t>> EncodeMessage(const Message& message);

}  // namespace norvessa::network::mdns
