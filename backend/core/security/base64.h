#pragma once

// Standard base64 (RFC 4648 alphabet), with or without "=" padding. Decoding skips line
// breaks, accepts any value in the unused low bits of the last character, and refuses
// every other character outside the alphabet.

#include <optional>
#include <string>
#include <string_view>

namespace norvessa::security {

enum class Padding { kPadded, kUnpadded };

std::string Base64Encode(std::string_view bytes, Padding padding);
// Padded decoding requires the padding; unpadded decoding refuses it.
std::optional<std::string> Base64Decode(std::string_view text, Padding padding);

}  // namespace norvessa::security
