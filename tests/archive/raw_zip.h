#pragma once

// Writes zip bytes by hand, so tests build hostile and damaged archives in place rather
// than keeping them as files: any name (NUL, "\", "..", a drive letter), any declared
// size (zip64 fields when it does not fit 32 bits), Unix modes such as a symlink, a wrong
// CRC, and truncation by cutting the returned bytes.

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace norvessa::testing {

struct RawEntry {
  std::string name;
  std::string payload;  // the bytes stored after the local header, as they are
  uint16_t method = 8;  // 0 stored, 8 deflate
  uint64_t declared_size = 0;
  uint32_t crc = 0;
  uint32_t unix_mode = 0100644;  // external attributes carry it in their upper half
  uint8_t opsys = 3;             // 3 Unix, 0 MS-DOS
  uint32_t dos_attributes = 0;   // lower half of the external attributes (0x10: folder)
};

inline void RawPut16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void RawPut32(std::string& out, uint32_t v) {
  RawPut16(out, v & 0xffff);
  RawPut16(out, v >> 16);
}
inline void RawPut64(std::string& out, uint64_t v) {
  RawPut32(out, static_cast<uint32_t>(v));
  RawPut32(out, static_cast<uint32_t>(v >> 32));
}

// Raw deflate of `content`, the form a zip entry stores.
inline std::string RawDeflate(std::string_view content, int level = 6) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, content.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline uint32_t RawCrc(std::string_view content) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

// A well-formed deflated file entry.
inline RawEntry RawFile(std::string name, std::string_view content) {
  RawEntry e;
  e.name = std::move(name);
  e.payload = RawDeflate(content);
  e.declared_size = content.size();
  e.crc = RawCrc(content);
  return e;
}

// A deflated entry of `count` zero bytes, made without holding them: a bomb's payload.
inline RawEntry RawZeros(std::string name, uint64_t count) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  std::string chunk(1 << 16, '\0');
  uLong crc = crc32(0, nullptr, 0);
  uint64_t left = count;
  int flush = Z_NO_FLUSH;
  do {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(n));
    left -= n;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.append(chunk.data(), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  RawEntry e;
  e.name = std::move(name);
  e.payload = std::move(out);
  e.declared_size = count;
  e.crc = static_cast<uint32_t>(crc);
  return e;
}

// The archive's bytes: local headers and payloads in order, the central directory, and the
// end record (with zip64 records when a size or the count needs them).
inline std::string RawZip(const std::vector<RawEntry>& entries, std::string_view comment = {}) {
  std::string out;
  std::vector<uint64_t> offsets;
  auto needs64 = [](const RawEntry& e) {
    return e.declared_size >= 0xffffffffULL || e.payload.size() >= 0xffffffffULL;
  };
  for (const RawEntry& e : entries) {
    offsets.push_back(out.size());
    const bool z64 = needs64(e);
    RawPut32(out, 0x04034b50);
    RawPut16(out, z64 ? 45 : 20);
    RawPut16(out, 0);  // flags
    RawPut16(out, e.method);
    RawPut16(out, 0);  // time
    RawPut16(out, 0);  // date
    RawPut32(out, e.crc);
    RawPut32(out, z64 ? 0xffffffffU : static_cast<uint32_t>(e.payload.size()));
    RawPut32(out, z64 ? 0xffffffffU : static_cast<uint32_t>(e.declared_size));
    RawPut16(out, static_cast<uint32_t>(e.name.size()));
    RawPut16(out, z64 ? 20 : 0);
    out += e.name;
    if (z64) {
      RawPut16(out, 1);
      RawPut16(out, 16);
      RawPut64(out, e.declared_size);
      RawPut64(out, e.payload.size());
    }
    out += e.payload;
  }
  const uint64_t cd_start = out.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    const bool z64 = needs64(e) || offsets[i] >= 0xffffffffULL;
    RawPut32(out, 0x02014b50);
    RawPut16(out, (static_cast<uint32_t>(e.opsys) << 8) | (z64 ? 45 : 20));
    RawPut16(out, z64 ? 45 : 20);
    RawPut16(out, 0);
    RawPut16(out, e.method);
    RawPut16(out, 0);
    RawPut16(out, 0);
    RawPut32(out, e.crc);
    RawPut32(out, z64 ? 0xffffffffU : static_cast<uint32_t>(e.payload.size()));
    RawPut32(out, z64 ? 0xffffffffU : static_cast<uint32_t>(e.declared_size));
    RawPut16(out, static_cast<uint32_t>(e.name.size()));
    RawPut16(out, z64 ? 28 : 0);
    RawPut16(out, 0);  // comment
    RawPut16(out, 0);  // disk
    RawPut16(out, 0);  // internal attributes
    RawPut32(out, (e.unix_mode << 16) | e.dos_attributes);
    RawPut32(out, z64 ? 0xffffffffU : static_cast<uint32_t>(offsets[i]));
    out += e.name;
    if (z64) {
      RawPut16(out, 1);
      RawPut16(out, 24);
      RawPut64(out, e.declared_size);
      RawPut64(out, e.payload.size());
      RawPut64(out, offsets[i]);
    }
  }
  const uint64_t cd_size = out.size() - cd_start;
  const bool z64_end = entries.size() >= 0xffff;
  if (z64_end) {
    const uint64_t record = out.size();
    RawPut32(out, 0x06064b50);
    RawPut64(out, 44);
    RawPut16(out, 45);
    RawPut16(out, 45);
    RawPut32(out, 0);
    RawPut32(out, 0);
    RawPut64(out, entries.size());
    RawPut64(out, entries.size());
    RawPut64(out, cd_size);
    RawPut64(out, cd_start);
    RawPut32(out, 0x07064b50);
    RawPut32(out, 0);
    RawPut64(out, record);
    RawPut32(out, 1);
  }
  RawPut32(out, 0x06054b50);
  RawPut16(out, 0);
  RawPut16(out, 0);
  const uint32_t count = z64_end ? 0xffff : static_cast<uint32_t>(entries.size());
  RawPut16(out, count);
  RawPut16(out, count);
  RawPut32(out, static_cast<uint32_t>(cd_size));
  RawPut32(out, static_cast<uint32_t>(cd_start));
  RawPut16(out, static_cast<uint32_t>(comment.size()));
  out += comment;
  return out;
}

// Bytes that do not compress, the same for the same seed.
inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

inline void WriteRawFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("writing " + path);
}

}  // namespace norvessa::testing
