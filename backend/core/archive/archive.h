#pragma once

// What the archive reader and writer share: the caller's limits, the refusals, and an
// entry as the central directory describes it. Most archives the program reads come from
// outside (a USB disk, another computer, a download), so every limit is the caller's and
// every refusal names the entry it is about.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace norvessa::archive {

// Limits the caller sets for one archive. Sizes are those the central directory declares;
// the reader also counts what it inflates, so a lying header gains nothing.
struct Limits {
  uint64_t max_entries = 0;     // most entries the archive may hold
  uint64_t max_entry_size = 0;  // largest declared size of one entry
  uint64_t max_total_size = 0;  // largest declared size of what one call extracts
  // An entry may declare at most max_ratio x its compressed size + small_entry_allowance;
  // the allowance lets small, very compressible entries (a JSON manifest) through.
  uint64_t max_ratio = 0;
  uint64_t small_entry_allowance = 0;
  // Free space to keep on the target's filesystem after an extraction.
  uint64_t free_space_reserve = 0;
};

enum class Refusal {
  kEscapes,           // the name could place the entry outside the destination
  kNotRegularFile,    // a symlink, device or folder where a file is expected
  kDamaged,           // inflates past its declared size, or fails its CRC
  kCompressedTooFar,  // declared size above the ratio limit
  kTooLarge,          // declared size above the entry limit
  kTooManyEntries,    // more entries than the limit
  kTotalTooLarge,     // what one call extracts declares more than the total limit
  kNoSpace,           // the target's filesystem cannot hold it with the reserve
  kInvalidArchive,    // not a zip, or truncated
  kEntryNotFound,     // no entry of that name
  kIo,                // reading the archive or writing the target failed
};

struct ArchiveError {
  Refusal kind = Refusal::kIo;
  std::string entry;    // the entry the refusal is about; empty for the whole archive
  std::string message;  // the layer's own text; callers put it under their own message
  uint64_t needed = 0;  // kNoSpace: bytes the extraction needs, the reserve included
  uint64_t free = 0;    // kNoSpace: bytes free on the target's filesystem
  int code = 0;         // errno of an I/O cause, else 0

  // The house error form, for callers that wrap it ("adding %s: %w" and the like).
  Error ToError() const;
};

template <class T>
using ArchiveResult = std::expected<T, ArchiveError>;
using ArchiveStatus = std::expected<void, ArchiveError>;

// One entry as the central directory declares it.
struct Entry {
  uint64_t index = 0;  // position in the central directory
  std::string name;
  uint64_t declared_size = 0;
  uint64_t compressed_size = 0;
  uint16_t method = 0;  // 0 stored, 8 deflate
  uint32_t crc = 0;
  uint8_t opsys = 0;  // the "made by" system: 0 MS-DOS, 3 Unix
  uint32_t external_attributes = 0;

  // True when the entry is a plain file: no trailing "/", no MS-DOS folder bit, and for a
  // Unix entry with a file type in its mode, that type is a regular file.
  bool IsRegularFile() const;
  bool IsFolder() const;
};

// Whether `name` is safe to place under a destination: not absolute, no "..", "\" or NUL,
// no empty element and no drive letter. A folder entry's one trailing "/" is allowed when
// `folder` is true.
bool IsSafeEntryName(std::string_view name, bool folder = false);

// The refusal texts, kept in one place so callers and tests match them.
std::string EscapesText(std::string_view name);
std::string NotRegularText(std::string_view name);
std::string DamagedText(std::string_view name);

// "12.5 MB": sizes in the refusals' figures, in decimal units as file managers show them.
std::string FormatSize(uint64_t bytes);

}  // namespace norvessa::archive
