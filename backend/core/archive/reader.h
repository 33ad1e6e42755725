#pragma once

// Reads zip archives that may be hostile. The central directory is checked against the
// caller's limits before anything is inflated, sizes are counted while inflating, and
// every file is created fresh (O_EXCL|O_NOFOLLOW, 0600) under the destination. A refused
// call removes whatever it created, so a damaged archive is never half extracted.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/archive.h"

namespace norvessa::archive {

// Receives an entry's bytes as they are inflated; an error stops the stream.
using Sink = std::function<Status(std::string_view)>;

struct ExtractedTree {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

class Reader {
 public:
  // Opens the archive with libzip's consistency checks. Refuses it when it is not a zip or
  // is truncated, or when it holds more entries than the limit (read from the end record,
  // before the central directory is loaded).
  static ArchiveResult<Reader> Open(const std::filesystem::path& path, const Limits& limits);

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // Entries in central-directory order, names as stored (a NUL stays a NUL).
  const std::vector<Entry>& entries() const;
  // The first entry whose name equals `name` exactly (letter case counts), or null.
  const Entry* Find(std::string_view name) const;

  // Streams one regular file entry into `sink`, after the entry and ratio limits, and
  // checks its length and CRC at the end.
  ArchiveStatus Stream(const Entry& entry, const Sink& sink);
  // The whole content of the named entry, at most `max_size` bytes declared.
  ArchiveResult<std::string> ReadToBuffer(std::string_view name, uint64_t max_size);
  // Writes the named entry into a new file `target` (which must not exist), after the
  // free-space check on its filesystem. A failure removes the file.
  ArchiveStatus ExtractTo(std::string_view name, const std::filesystem::path& target);
  // Extracts every entry whose name begins with `prefix` into `dest`, each at the rest of
  // its name; an entry named the prefix itself is skipped, a folder entry makes its folder,
  // and of two entries with one name the first counts. `dest` is made (0700) when missing.
  // Every entry is checked before the first byte is written; a refusal removes every file
  // and folder this call created, `dest` included when the call made it.
  ArchiveResult<ExtractedTree> ExtractSubtree(std::string_view prefix,
                                              const std::filesystem::path& dest);
  // The checks of ExtractSubtree that need no destination (names, kinds, declared sizes
  // and limits), writing nothing: what it would refuse is refused here. Returns the total
  // declared size of the files.
  ArchiveResult<uint64_t> CheckSubtree(std::string_view prefix) const;

 private:
  struct Impl;
  struct Subtree;
  ArchiveResult<Subtree> PlanSubtree(std::string_view prefix) const;
  explicit Reader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvessa::archive
