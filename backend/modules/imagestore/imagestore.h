#pragma once

// The station's encrypted image store: the `images` folder of the data directory, whose
// files are sealed (AES-256-GCM, 12-byte nonce first, tag last: 28 bytes over the image)
// under the images key, and the images key itself, kept protected for the current user in
// `.images_encryption_key`.
//
// One store per process, made by the App and shared by its users (the clinic server, and
// later sync and backup). The store keeps the key once loaded, so a recovery that replaces
// the key is seen by every user at once instead of only after a restart; a key that fails
// to load is tried again at the next use. Every file is written whole through a temporary
// file and a rename (mode 0600), so a crash mid-write keeps the previous image or key.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <shared_mutex>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/protect/protect.h"

namespace norvessa::imagestore {

inline constexpr std::string_view kKeyFileName = ".images_encryption_key";
inline constexpr std::string_view kImagesFolderName = "images";
inline constexpr std::size_t kKeySize = 32;
// What a stored file adds to its image: the nonce and the tag.
inline constexpr std::size_t kSealOverhead = 28;
// The largest image the store takes, from a request or from the cloud.
inline constexpr std::size_t kMaxImageBytes = 10 * 1024 * 1024;

inline constexpr std::string_view kUnsafeNameText =
    "invalid filename: directory traversal not allowed";
inline constexpr std::string_view kCredentialsRequiredText =
    "account_id and api_key are required to wrap the images recovery key";

// The 32-byte images key wrapped in the file at `wrapped_path`, in memory only: neither a
// store nor the key file changes. "failed to read the images recovery key file: %w",
// "failed to unwrap the images recovery key -- wrong account credentials, or this file
// doesn't match: %w".
Result<std::string> UnwrapImagesRecoveryKeyFile(const std::filesystem::path& wrapped_path,
                                                std::string_view account_id,
                                                std::string_view api_key);

class ImageStore {
 public:
  // `protector` must outlive the store.
  ImageStore(std::filesystem::path data_dir, protect::DataProtector& protector);
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  // The images key, created (32 random bytes, protected, 0600) when the station has none.
  // Errors are those of the key file ("failed to read key file: ...", "failed to unprotect
  // key: ...", "failed to generate key: ...", "failed to protect key: ...", "failed to
  // save key: ...").
  Result<std::string> LoadOrCreateImagesKey();
  // The image stored under `name`: the key's failure, the file's read failure as it comes
  // (kind kNotFound for a missing file), or the decryption's.
  Result<std::string> ReadAndDecryptLocalImage(std::string_view name);
  // Seals `bytes` in memory, then writes the file (the folder made 0755 when missing),
  // replacing one of that name only once the new one is whole.
  Status EncryptAndWriteLocalImage(std::string_view name, std::string_view bytes);
  // The images key sealed under the key derived from the account's credentials (60 bytes).
  Result<std::string> BuildImagesRecoveryKeyBytes(std::string_view account_id,
                                                  std::string_view api_key);
  // Replaces the station's images key, in memory and on disk, with the one wrapped in the
  // file at `wrapped_path`. The key file is untouched unless the unwrap and the
  // protection succeeded.
  Status RecoverImagesKeyFromWrapped(const std::filesystem::path& wrapped_path,
                                     std::string_view account_id, std::string_view api_key);

  // The pieces the image routes and local operations use with their own error texts.
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& image_dir() const { return image_dir_; }
  // The file of a safe name; kUnsafeNameText (kind kInvalidInput) for any other.
  Result<std::filesystem::path> ImagePath(std::string_view name) const;
  // Sealed with the images key (loading it when needed); fails with the key's failure.
  Result<std::string> Encrypt(std::string_view plain);
  // Seals `bytes` and writes them under `name` (as EncryptAndWriteLocalImage), sealed and
  // written again when a recovery replaced the key meanwhile, so a file written once the
  // new key is in force is never under the old one. The failure says which step failed,
  // for callers with a text of their own for each.
  enum WriteStep { kSeal, kWrite };
  struct WriteFailure {
    WriteStep step;
    Error error;
  };
  std::expected<void, WriteFailure> SealAndWrite(std::string_view name, std::string_view bytes);
  Result<std::string> Decrypt(std::string_view sealed);
  // The stored (sealed) bytes of `name`, as they are on disk.
  Result<std::string> ReadSealed(std::string_view name) const;
  // Writes already sealed bytes under `name`; the folder is made (0755) when missing.
  Status WriteSealed(std::string_view name, std::string_view sealed) const;
  // Runs `body` while no image is being written, so a replacement of the whole folder
  // (a restore's retry) loses no image written meanwhile.
  Status WithWritesHeld(const std::function<Status()>& body);

 private:
  Result<std::string> KeyLocked();
  // Seals under the key as it stands, with that key's version.
  Result<std::string> SealLocked(std::string_view plain, std::uint64_t& version);

  std::filesystem::path data_dir_;
  std::filesystem::path image_dir_;
  std::filesystem::path key_path_;
  protect::DataProtector& protector_;
  std::mutex mu_;
  mutable std::shared_mutex folder_mu_;  // shared by each write, held whole by WithWritesHeld
  std::optional<std::string> key_;  // under mu_
  std::uint64_t key_version_ = 0;   // under mu_; one more at each recovery
};

}  // namespace norvessa::imagestore
