#include "modules/imagestore/imagestore.h"

#include <utility>

#include "core/base/files.h"
#include "core/helpers/image_names.h"
#include "core/security/security.h"

namespace norvessa::imagestore {

namespace fs = std::filesystem;

ImageStore::ImageStore(fs::path data_dir, protect::DataProtector& protector)
    : data_dir_(std::move(data_dir)),
      image_dir_(data_dir_ / kImagesFolderName),
      key_path_(data_dir_ / kKeyFileName),
      protector_(protector) {}

Result<std::string> ImageStore::KeyLocked() {
  if (key_) return *key_;
  NV_ASSIGN_OR_RETURN(std::string key, security::LoadOrCreateKey(key_path_, kKeySize, protector_));
  // A key of another length would select a weaker cipher or fail on every image.
  if (key.size() != kKeySize) {
    return Failf("images key in {} is {} bytes, not {}", key_path_.string(), key.size(), kKeySize);
  }
  key_ = key;
  return key;
}

Result<std::string> ImageStore::LoadOrCreateImagesKey() {
  std::lock_guard lock(mu_);
  return KeyLocked();
}

Result<fs::path> ImageStore::ImagePath(std::string_view name) const {
  if (!helpers::IsSafeImageFilename(name)) {
    return Fail(MakeError(std::string(kUnsafeNameText), ErrorKind::kInvalidInput));
  }
  return image_dir_ / fs::path(std::string(name));
}

Result<std::string> ImageStore::Encrypt(std::string_view plain) {
  std::uint64_t version = 0;
  return SealLocked(plain, version);
}

Result<std::string> ImageStore::SealLocked(std::string_view plain, std::uint64_t& version) {
  // The key is held through the seal, so a recovery cannot slip in between.
  std::lock_guard lock(mu_);
  NV_ASSIGN_OR_RETURN(std::string key, KeyLocked());
  version = key_version_;
  return security::EncryptBytes(key, plain);
}

std::expected<void, ImageStore::WriteFailure> ImageStore::SealAndWrite(std::string_view name,
                                                                       std::string_view bytes) {
  if (auto path = ImagePath(name); !path)
    return std::unexpected(WriteFailure{kWrite, path.error()});
  for (;;) {
    std::uint64_t version = 0;
    auto sealed = SealLocked(bytes, version);
    if (!sealed) return std::unexpected(WriteFailure{kSeal, sealed.error()});
    if (auto st = WriteSealed(name, *sealed); !st) {
      return std::unexpected(WriteFailure{kWrite, st.error()});
    }
    // A recovery that replaced the key while the file was on its way would leave it under
    // the old key after the new one is in force: it is sealed and written again.
    std::lock_guard lock(mu_);
    if (key_version_ == version) return {};
  }
}

Result<std::string> ImageStore::Decrypt(std::string_view sealed) {
  NV_ASSIGN_OR_RETURN(std::string key, LoadOrCreateImagesKey());
  return security::DecryptBytes(key, sealed);
}

Result<std::string> ImageStore::ReadSealed(std::string_view name) const {
  NV_ASSIGN_OR_RETURN(fs::path path, ImagePath(name));
  return ReadFile(path);
}

Status ImageStore::WithWritesHeld(const std::function<Status()>& body) {
  std::unique_lock lock(folder_mu_);
  return body();
}

Status ImageStore::WriteSealed(std::string_view name, std::string_view sealed) const {
  NV_ASSIGN_OR_RETURN(fs::path path, ImagePath(name));
  std::shared_lock lock(folder_mu_);
  NV_RETURN_IF_ERROR(EnsureDir(image_dir_, 0755));
  return WriteFileAtomic(path, sealed, 0600);
}

Result<std::string> ImageStore::ReadAndDecryptLocalImage(std::string_view name) {
  NV_RETURN_IF_ERROR(ImagePath(name));
  NV_ASSIGN_OR_RETURN(std::string key, LoadOrCreateImagesKey());
  NV_ASSIGN_OR_RETURN(std::string sealed, ReadSealed(name));
  return security::DecryptBytes(key, sealed);
}

Status ImageStore::EncryptAndWriteLocalImage(std::string_view name, std::string_view bytes) {
  if (auto written = SealAndWrite(name, bytes); !written) return Fail(written.error().error);
  return Ok();
}

Result<std::string> ImageStore::BuildImagesRecoveryKeyBytes(std::string_view account_id,
                                                            std::string_view api_key) {
  if (account_id.empty() || api_key.empty()) {
    return Fail(MakeError(std::string(kCredentialsRequiredText), ErrorKind::kInvalidInput));
  }
  NV_ASSIGN_OR_RETURN(std::string key, LoadOrCreateImagesKey());
  std::string wrap =
      security::DeriveRecoveryWrapKey(account_id, api_key, security::kImagesKeyWrapLabel);
  return security::EncryptBytes(wrap, key);
}

Result<std::string> UnwrapImagesRecoveryKeyFile(const fs::path& wrapped_path,
                                                std::string_view account_id,
                                                std::string_view api_key) {
  constexpr std::string_view kUnwrapText =
      "failed to unwrap the images recovery key -- wrong account credentials, or this file "
      "doesn't match";
  auto wrapped = ReadFile(wrapped_path);
  if (!wrapped) return Fail(Wrap("failed to read the images recovery key file", wrapped.error()));
  std::string wrap =
      security::DeriveRecoveryWrapKey(account_id, api_key, security::kImagesKeyWrapLabel);
  auto key = security::DecryptBytes(wrap, *wrapped);
  if (!key) return Fail(Wrap(kUnwrapText, key.error()));
  if (key->size() != kKeySize) {
    return Fail(Wrap(kUnwrapText, MakeError(fmt::format("the wrapped key is {} bytes, not {}",
                                                        key->size(), kKeySize))));
  }
  return key;
}

Status ImageStore::RecoverImagesKeyFromWrapped(const fs::path& wrapped_path,
                                               std::string_view account_id,
                                               std::string_view api_key) {
  // Held throughout, and the key's version moves with the key: no image is sealed under
  // the old key once the new one is written, and one written while it changed is sealed
  // again (SealAndWrite).
  std::lock_guard lock(mu_);
  auto key = UnwrapImagesRecoveryKeyFile(wrapped_path, account_id, api_key);
  if (!key) return Fail(key.error());
  auto blob = security::Protect(*key, protector_);
  if (!blob) {
    return Fail(Wrap("failed to protect the recovered images key for this device", blob.error()));
  }
  NV_RETURN_IF_ERROR(WriteFileAtomic(key_path_, *blob, 0600));
  key_ = std::move(*key);
  ++key_version_;
  return Ok();
}

}  // namespace norvessa::imagestore
