#pragma once

// Writes zip archives in one fixed layout: entries in the order added, the deflate method
// on every entry, zero DOS date and time, no folder entries, no comment, and zip64 records
// only where an entry or the archive passes 4 GiB. Sources are streamed through one
// bounded buffer, so a 10 GB entry costs the memory of a 1 KB one.
//
// A small encoder over zlib rather than libzip: libzip cannot write level 0 (stored
// deflate blocks, which is what ciphertext wants) and always stamps a modification time.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "core/base/error.h"

namespace norvessa::archive {

struct WriterOptions {
  // zlib level 0..9. Level 0 still uses the deflate method, in stored blocks.
  int level = 0;
  mode_t mode = 0600;
  // Called with the source bytes added so far, at most once per `progress_step` of them.
  std::function<void(uint64_t)> progress;
  uint64_t progress_step = 4ULL << 20;
  // Once a stop is asked for, the entry being added fails with kStoppedText; the caller
  // then drops the archive, as after any failure.
  std::stop_token stop;
};

inline constexpr std::string_view kStoppedText = "archive: writing stopped";

class Writer {
 public:
  // Creates (or truncates) the archive file. The caller writes under a temporary name and
  // renames a whole archive: a writer that fails leaves its output as it is.
  static Result<Writer> Create(const std::filesystem::path& path, WriterOptions options = {});

  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  ~Writer();  // closes the file without a central directory when Close was not called

  Status AddBytes(std::string_view name, std::string_view bytes);
  // Streams the file's whole content; a source that grows while it is read is taken as
  // read, unless it passes 4 GiB where it was smaller when opened.
  Status AddFile(std::string_view name, const std::filesystem::path& source);
  // Writes the central directory and the end record, fsyncs and closes the file.
  Status Close();

  // Bytes written so far.
  uint64_t size() const;

 private:
  struct Impl;
  explicit Writer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvessa::archive
