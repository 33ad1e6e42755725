#pragma once

// DNS messages as multicast DNS uses them (RFC 1035 wire format, RFC 6762 class bits).
// This layer depends on the standard library alone so that the decoder can also be built
// by clang for fuzzing; the rest of the program uses the Result forms in dns.h.
//
// Names are dotted texts without the trailing dot ("_http._tcp.local"); a dot or a
// backslash inside a label is written "\." or "\\", so instance names may hold any byte.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvessa::network::mdns {

inline constexpr uint16_t kTypeA = 1;
inline constexpr uint16_t kTypePtr = 12;
inline constexpr uint16_t kTypeTxt = 16;
inline constexpr uint16_t kTypeAaaa = 28;
inline constexpr uint16_t kTypeSrv = 33;
inline constexpr uint16_t kTypeAny = 255;
inline constexpr uint16_t kClassIn = 1;

inline constexpr uint16_t kFlagResponse = 0x8000;
inline constexpr uint16_t kFlagAuthoritative = 0x0400;

// The largest message multicast DNS allows (RFC 6762 section 17).
inline constexpr size_t kMaxMessageSize = 9000;

struct Question {
  std::string name;
  uint16_t type = kTypeAny;
  uint16_t qclass = kClassIn;
  bool unicast_response = false;  // the QU bit: top bit of the class

  bool operator==(const Question&) const = default;
};

struct SrvData {
  uint16_t priority = 0;
  uint16_t weight = 0;
  uint16_t port = 0;
  std::string target;

  bool operator==(const SrvData&) const = default;
};

// One resource record. Only the data member of its type is meaningful: `ptr` for PTR,
// `srv` for SRV, `txt` for TXT, `a` for A, and `raw` (the bytes as received) for others.
struct ResourceRecord {
  std::string name;
  uint16_t type = kTypeA;
  uint16_t rclass = kClassIn;
  bool cache_flush = false;  // top bit of the class: the record replaces earlier ones
  uint32_t ttl = 0;

  std::string ptr;
  SrvData srv;
  std::vector<std::string> txt;
  std::array<uint8_t, 4> a{};
  std::vector<uint8_t> raw;

  bool operator==(const ResourceRecord&) const = default;
};

struct Message {
  uint16_t id = 0;
  uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<ResourceRecord> answers;
  std::vector<ResourceRecord> authorities;
  std::vector<ResourceRecord> additionals;

  bool IsResponse() const { return (flags & kFlagResponse) != 0; }
  bool operator==(const Message&) const = default;
};

// Decodes a whole packet into `out`. Returns an empty text on success, otherwise why the
// packet was refused (then `out` holds what was read so far). Never reads outside `packet`, and
// follows each compression pointer only backwards, so every packet ends in bounded time.
std::string DecodeMessageInto(std::span<const uint8_t> packet, Message& out);

// Encodes `message` with name compression into `out` (replacing its contents). Returns an
// empty text on success, otherwise why the message cannot be written.
std::string EncodeMessageInto(const Message& message, std::vector<uint8_t>& out);

// Names compare without regard to ASCII case (RFC 1035 section 2.3.3).
bool NameEquals(std::string_view a, std::string_view b);

// Splits a dotted name into raw labels (escapes resolved); false for an empty label or a
// dangling backslash. The empty name (the root) has no labels.
bool SplitName(std::string_view name, std::vector<std::string>& labels);
// Joins raw labels into a dotted name, escaping dots and backslashes.
std::string JoinName(const std::vector<std::string>& labels);

}  // namespace norvessa::network::mdns
