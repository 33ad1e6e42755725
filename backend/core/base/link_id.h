#pragma once

// Identities made from a name instead of drawn at random, for rows that several stations
// create on their own and that must still be one record everywhere: the name-based UUID of
// RFC 4122, version 5 (SHA-1), of `name` in the link namespace
// 6b1b5b1a-9f7e-4e9a-8a3b-2f6c9d4a7e10, 36 lower-case characters. The same name gives the
// same id on every station with nothing stored; ids already in the cloud's hands and in
// deletion records were made this way, so the namespace and the form must stay.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace norvessa {

std::string LinkUUID(std::string_view name);

// The same as 16 bytes, of the name given as parts to be joined: a scan that compares one
// id per row computes it without building the name or the text (`scratch` is reused).
using UUIDBytes = std::array<std::uint8_t, 16>;
UUIDBytes LinkUUIDBytes(std::initializer_list<std::string_view> name_parts, std::string& scratch);

// The 16 bytes of a UUID's canonical text (hexadecimal digits of either case in groups of
// 8, 4, 4, 4 and 12); none for any other text.
std::optional<UUIDBytes> ParseUUID(std::string_view text);

}  // namespace norvessa
