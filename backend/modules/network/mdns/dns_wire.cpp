/*
 * Turns packet bytes into a Message and back. Decoding moves one Reader through the header, the
 * questions and the three record sections in wire order, and its first error ends the decode.
 * Encoding runs one Writer over the output vector, which must start empty because compression
 * pointers are offsets from the start of the message. Both directions hold names as escaped dotted
 * text, and SplitName and JoinName convert between that text and raw labels. Errors travel as
 * text, where empty means success.
 */
#include "modules/network/mdns/dns_wire.h"

#include <map>

namespace norvessa::network::mdns {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxNameWireLength = 255;  // labels and their length bytes, root included
constexpr size_t kMaxLabelLength = 63;
// Pointers that lead straight to other pointers add nothing to a name's length, so the 255-byte
// limit alone would not bound such a chain; this count does.
constexpr int kMaxPointerHops = 128;
// In a class field the top bit is a flag, not part of the class: 0x8001 reads as class 1 with the
// flag set.
constexpr uint16_t kTopBit = 0x8000;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads fixed-size fields from a packet; the first failure sticks in `error`.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> packet) : p_(packet) {}

  // Tests `pos` against the size before subtracting, since the unsigned difference would wrap if
  // `pos` lay beyond the end. Once an error is set it fails at once, so calls can be chained and
  // the first message is the one reported.
  bool Need(size_t n, const char* what) {
    if (!error.empty()) return false;
    if (pos > p_.size() || p_.size() - pos < n) {
      error = std::string(what) + " runs past the end of the packet";
      return false;
    }
    return true;
  }
  bool U16(uint16_t& v, const char* what) {
    if (!Need(2, what)) return false;
    v = static_cast<uint16_t>((p_[pos] << 8) | p_[pos + 1]);
    pos += 2;
    return true;
  }
  bool U32(uint32_t& v, const char* what) {
    if (!Need(4, what)) return false;
    v = (uint32_t{p_[pos]} << 24) | (uint32_t{p_[pos + 1]} << 16) | (uint32_t{p_[pos + 2]} << 8) |
        uint32_t{p_[pos + 3]};
    pos += 4;
    return true;
  }

  // A possibly compressed name starting at `pos`; `pos` ends just past its first pointer or
  // its root label. Each pointer must lead before the start of the run of labels it ends,
  // so the walk strictly moves backwards and cannot loop.
  bool Name(std::string& out) {
    if (!error.empty()) return false;
    std::vector<std::string> labels;
    size_t cur = pos;
    size_t run_start = pos;
    // Counts the expanded name, starting with 1 for the root byte: "_http._tcp.local" comes to 1 +
    // 6 + 5 + 6 = 18, however few bytes its compressed form takes.
    size_t wire_length = 1;
    bool jumped = false;
    int hops = 0;
    while (true) {
      if (cur >= p_.size()) {
        error = "name runs past the end of the packet";
        return false;
      }
      const uint8_t len = p_[cur];
      if ((len & 0xC0) == 0xC0) {
        if (cur + 1 >= p_.size()) {
          error = "compression pointer runs past the end of the packet";
          return false;
        }
        // The low 14 bits are an offset from the start of the packet: 0xC0 0x0C gives 12.
        const size_t target = (size_t{len & 0x3Fu} << 8) | p_[cur + 1];
        // Comparing with `cur` would not be enough. With labels from offset 40 and a pointer at 46
        // back to 40, the target lies before the pointer, yet the same labels would be read again;
        // 40 >= run_start refuses it.
        if (target >= run_start) {
          error = "compression pointer does not point backwards";
          return false;
        }
        if (++hops > kMaxPointerHops) {
          error = "too many compression pointers in one name";
          return false;
        }
        if (!jumped) {
          pos = cur + 2;
          jumped = true;
        }
        cur = target;
        run_start = target;
        continue;
      }
      // Refuses the two remaining patterns of the top bits, which also leaves `len` at 63 or less,
      // so no separate label length check is needed.
      if ((len & 0xC0) != 0) {
        error = "unsupported label type";
        return false;
      }
      if (len == 0) {
        if (!jumped) pos = cur + 1;
        break;
      }
      if (p_.size() - cur - 1 < len) {
        error = "label runs past the end of the packet";
        return false;
      }
      wire_length += size_t{len} + 1;
      if (wire_length > kMaxNameWireLength) {
        error = "name longer than 255 bytes";
        return false;
      }
      labels.emplace_back(reinterpret_cast<const char*>(p_.data() + cur + 1), len);
      cur += size_t{len} + 1;
    }
    out = JoinName(labels);
    return true;
  }

  std::span<const uint8_t> p_;
  size_t pos = 0;
  std::string error;
};

bool ReadQuestion(Reader& r, Question& q) {
  uint16_t qclass = 0;
  if (!r.Name(q.name) || !r.U16(q.type, "question") || !r.U16(qclass, "question")) return false;
  q.unicast_response = (qclass & kTopBit) != 0;
  q.qclass = qclass & ~kTopBit;
  return true;
}

bool ReadRecord(Reader& r, ResourceRecord& rr) {
  uint16_t rclass = 0;
  uint16_t rdlength = 0;
  // `Need` comes last so that all of the record data is known to lie inside the packet; the direct
  // reads of `p_` below depend on it.
  if (!r.Name(rr.name) || !r.U16(rr.type, "record") || !r.U16(rclass, "record") ||
      !r.U32(rr.ttl, "record") || !r.U16(rdlength, "record") || !r.Need(rdlength, "record data")) {
    return false;
  }
  rr.cache_flush = (rclass & kTopBit) != 0;
  rr.rclass = rclass & ~kTopBit;
  const size_t start = r.pos;
  const size_t end = start + rdlength;
  // A name is bounded by the packet rather than by its record, so it may end short of `end` or
  // beyond it. This check catches both and keeps the next record aligned.
  auto data_must_end_here = [&](const char* type) {
    if (r.pos != end) {
      r.error = std::string(type) + " data does not fill its record";
      return false;
    }
    return true;
  };
  switch (rr.type) {
    case kTypeA:
      if (rdlength != 4) {
        r.error = "A record data is not 4 bytes";
        return false;
      }
      for (size_t i = 0; i < 4; ++i) rr.a[i] = r.p_[start + i];
      r.pos = end;
      return true;
    case kTypePtr:
      return r.Name(rr.ptr) && data_must_end_here("PTR");
    case kTypeSrv:
      if (rdlength < 7) {
        r.error = "SRV record data shorter than 7 bytes";
        return false;
      }
      return r.U16(rr.srv.priority, "SRV data") && r.U16(rr.srv.weight, "SRV data") &&
             r.U16(rr.srv.port, "SRV data") && r.Name(rr.srv.target) && data_must_end_here("SRV");
    case kTypeTxt:
      while (r.pos < end) {
        const size_t len = r.p_[r.pos];
        // One byte goes to the length itself. With 6 bytes left, a length of 5 fits exactly and 6
        // is refused.
        if (end - r.pos - 1 < len) {
          r.error = "TXT string runs past its record";
          return false;
        }
        // Appends, so it counts on `rr` being fresh, as DecodeMessageInto provides.
        rr.txt.emplace_back(reinterpret_cast<const char*>(r.p_.data() + r.pos + 1), len);
        r.pos += len + 1;
      }
      // One empty string is how an empty TXT record is written (RFC 6763 section 6.1).
      if (rr.txt.size() == 1 && rr.txt[0].empty()) rr.txt.clear();
      return true;
    default:
      rr.raw.assign(r.p_.begin() + static_cast<std::ptrdiff_t>(start),
                    r.p_.begin() + static_cast<std::ptrdiff_t>(end));
      r.pos = end;
      return true;
  }
}

// Writes names with compression: every suffix written at an offset a pointer can reach is
// remembered, and a later name ending in the same labels points to it.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v >> 8));
    out_.push_back(static_cast<uint8_t>(v));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v >> 16));
    U16(static_cast<uint16_t>(v));
  }

  // Checks the whole name before writing its first byte, so a refused name adds nothing to the
  // output. Suffixes are then tried from the longest down: with "_http._tcp.local" at offset 12,
  // "Web._http._tcp.local" becomes the label "Web" and the pointer 0xC00C, 6 bytes in all.
  bool Name(std::string_view name) {
    std::vector<std::string> labels;
    if (!SplitName(name, labels)) {
      error = "name has an empty label: \"" + std::string(name) + "\"";
      return false;
    }
    size_t wire_length = 1;
    for (const auto& l : labels) {
      if (l.size() > kMaxLabelLength) {
        error = "label longer than 63 bytes in \"" + std::string(name) + "\"";
        return false;
      }
      wire_length += l.size() + 1;
    }
    if (wire_length > kMaxNameWireLength) {
      error = "name longer than 255 bytes: \"" + std::string(name) + "\"";
      return false;
    }
    for (size_t i = 0; i < labels.size(); ++i) {
      // Length-prefixed labels, so labels holding any byte cannot make two suffixes alike.
      std::string key;
      for (size_t j = i; j < labels.size(); ++j) {
        key.push_back(static_cast<char>(labels[j].size()));
        key += labels[j];
      }
      if (auto it = suffixes_.find(key); it != suffixes_.end()) {
        U16(static_cast<uint16_t>(0xC000 | it->second));
        return true;
      }
      // A pointer holds 14 bits, so the last offset it can express is 0x3FFF. The offset is taken
      // before the label is appended and thus refers to its length byte.
      if (out_.size() < 0x4000) suffixes_.emplace(std::move(key), out_.size());
      U8(static_cast<uint8_t>(labels[i].size()));
      out_.insert(out_.end(), labels[i].begin(), labels[i].end());
    }
    U8(0);
    return true;
  }

  bool Record(const ResourceRecord& rr) {
    if (!Name(rr.name)) return false;
    U16(rr.type);
    U16(static_cast<uint16_t>((rr.rclass & ~kTopBit) | (rr.cache_flush ? kTopBit : 0)));
    U32(rr.ttl);
    const size_t length_at = out_.size();
    // Holds the place of the data length, which is known only after compression has settled how
    // long the names are.
    U16(0);
    switch (rr.type) {
      case kTypeA:
        out_.insert(out_.end(), rr.a.begin(), rr.a.end());
        break;
      case kTypePtr:
        if (!Name(rr.ptr)) return false;
        break;
      case kTypeSrv:
        U16(rr.srv.priority);
        U16(rr.srv.weight);
        U16(rr.srv.port);
        if (!Name(rr.srv.target)) return false;
        break;
      case kTypeTxt:
        // Writes the single empty string that ReadRecord turns back into an empty list, so an
        // empty list survives a round trip.
        if (rr.txt.empty()) U8(0);
        for (const auto& s : rr.txt) {
          if (s.size() > 255) {
            error = "TXT string longer than 255 bytes";
            return false;
          }
          U8(static_cast<uint8_t>(s.size()));
          out_.insert(out_.end(), s.begin(), s.end());
        }
        break;
      default:
        out_.insert(out_.end(), rr.raw.begin(), rr.raw.end());
        break;
    }
    const size_t rdlength = out_.size() - length_at - 2;
    if (rdlength > 0xFFFF) {
      error = "record data longer than 65535 bytes";
      return false;
    }
    out_[length_at] = static_cast<uint8_t>(rdlength >> 8);
    out_[length_at + 1] = static_cast<uint8_t>(rdlength);
    return true;
  }

  std::string error;

 private:
  std::vector<uint8_t>& out_;
  std::map<std::string, size_t> suffixes_;
};

}  // namespace

// Compares the escaped texts as they are, so both sides must use the same escaping; names made by
// JoinName do.
bool NameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The text "a\.b.local" gives the labels "a.b" and "local", while "a..b" is refused. On false,
// `labels` may hold the labels found before the fault.
bool SplitName(std::string_view name, std::vector<std::string>& labels) {
  labels.clear();
  if (name.empty() || name == ".") return true;
  std::string label;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '\\') {
      if (i + 1 >= name.size()) return false;
      label.push_back(name[++i]);
    } else if (c == '.') {
      if (label.empty()) return false;
      labels.push_back(std::move(label));
      label.clear();
      // A single trailing dot marks the name as absolute; it adds no label.
      if (i + 1 == name.size()) return true;
    } else {
      label.push_back(c);
    }
  }
  if (label.empty()) return false;
  labels.push_back(std::move(label));
  return true;
}

// The inverse of SplitName: the labels "a.b" and "local" give "a\.b.local", and no labels give the
// empty name.
std::string JoinName(const std::vector<std::string>& labels) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('.');
    for (char c : labels[i]) {
      if (c == '.' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
  }
  return out;
}

std::string DecodeMessageInto(std::span<const uint8_t> packet, Message& out) {
  out = Message{};
  if (packet.size() < kHeaderSize) return "packet shorter than a DNS header";
  if (packet.size() > kMaxMessageSize) return "packet longer than 9000 bytes";
  Reader r(packet);
  uint16_t counts[4] = {};
  r.U16(out.id, "header");
  r.U16(out.flags, "header");
  for (auto& c : counts) r.U16(c, "header");
  // A question takes at least 5 bytes and a record at least 11: refuse counts the packet
  // cannot hold before reserving anything for them.
  const size_t least = size_t{counts[0]} * 5 + (size_t{counts[1]} + counts[2] + counts[3]) * 11;
  // A bare 12-byte header that claims one question needs 5 more bytes and has 0, so it is refused
  // here.
  if (least > packet.size() - kHeaderSize) return "record counts exceed the packet";
  out.questions.resize(counts[0]);
  for (auto& q : out.questions) {
    if (!ReadQuestion(r, q)) return r.error;
  }
  std::vector<ResourceRecord>* sections[3] = {&out.answers, &out.authorities, &out.additionals};
  for (int s = 0; s < 3; ++s) {
    sections[s]->resize(counts[s + 1]);
    for (auto& rr : *sections[s]) {
      if (!ReadRecord(r, rr)) return r.error;
    }
  }
  // Bytes after the last record are ignored, as most resolvers do.
  return {};
}

// On failure `out` may hold part of a message, so only an empty return text makes its bytes
// usable.
std::string EncodeMessageInto(const Message& message, std::vector<uint8_t>& out) {
  out.clear();
  const size_t counts[4] = {message.questions.size(), message.answers.size(),
                            message.authorities.size(), message.additionals.size()};
  for (size_t c : counts) {
    if (c > 0xFFFF) return "more than 65535 entries in one section";
  }
  Writer w(out);
  w.U16(message.id);
  w.U16(message.flags);
  for (size_t c : counts) w.U16(static_cast<uint16_t>(c));
  for (const auto& q : message.questions) {
    if (!w.Name(q.name)) return w.error;
    w.U16(q.type);
    w.U16(static_cast<uint16_t>((q.qclass & ~kTopBit) | (q.unicast_response ? kTopBit : 0)));
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const auto& rr : *section) {
      if (!w.Record(rr)) return w.error;
    }
  }
  if (out.size() > kMaxMessageSize) return "message longer than 9000 bytes";
  return {};
}

}  // namespace norvessa::network::mdns
