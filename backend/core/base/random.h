#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace norvessa {

// Fills the buffer from OpenSSL's generator. A failure of the system's random source is
// fatal: the process aborts with a message rather than use predictable bytes.
void RandomBytes(std::span<std::uint8_t> out);
std::string RandomBytes(std::size_t n);
// Lower-case hexadecimal of n random bytes.
std::string RandomHex(std::size_t n);

// A new version-7 UUID (48-bit Unix milliseconds, version and variant bits, the rest
// random), 36 lower-case characters. Within one process, UUIDs made in the same
// millisecond still sort in the order they were made.
std::string NewUuidV7();

std::string HexEncode(std::string_view bytes);
// The bytes of a hexadecimal text (either case): "odd length hex string", "invalid byte in
// hex string".
Result<std::string> HexDecode(std::string_view hex);

}  // namespace norvessa
