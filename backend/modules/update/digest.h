#pragma once

// A running SHA-256 over bytes fed piece by piece, so a download or a package entry is
// hashed while it streams and never held whole.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace norvessa::update {

// The one buffer a download or a digest streams through.
inline constexpr std::size_t kPieceSize = 32 * 1024;

class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(std::string_view bytes);
  // 64 lower-case hex digits; the stream is spent afterwards.
  std::string Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvessa::update
