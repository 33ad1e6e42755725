#pragma once

// Text as Unicode code points: lengths, edits and case changes count characters, not bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvessa::text {

using CodePoints = std::vector<std::int32_t>;

inline constexpr std::int32_t kReplacementCharacter = 0xFFFD;

// Code points of UTF-8 text; each byte that is not part of valid UTF-8 reads as U+FFFD.
CodePoints DecodeUtf8(std::string_view text);
std::string EncodeUtf8(const CodePoints& code_points);

// The Unicode White_Space property.
bool IsUnicodeSpace(std::int32_t code_point);

}  // namespace norvessa::text
