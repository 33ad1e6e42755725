#pragma once

// Small stateless cryptographic helpers shared by the whole program: protection of bytes
// for the current user, AES-GCM sealing under a caller's key, protected key files, the
// wrapping key of the account's credentials and argon2id password strings. Byte strings
// are std::string. Nothing here logs.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/protect/protect.h"

namespace norvessa::security {

// Bound to the current user (not to the machine). Errors read "failed to protect data for
// this user: <cause>" and "failed to unprotect data for this user: <cause>".
Result<std::string> Protect(std::string_view plain,
                            protect::DataProtector& protector = protect::CurrentUser());
Result<std::string> Unprotect(std::string_view blob,
                              protect::DataProtector& protector = protect::CurrentUser());

// Sealed bytes: 12-byte nonce, ciphertext (plaintext's length), 16-byte tag; no associated
// data. The key's length (16, 24 or 32) selects AES-128, -192 or -256.
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::string_view kAuthFailedText = "cipher: message authentication failed";
Result<std::string> EncryptBytes(std::string_view key, std::string_view plaintext);
Result<std::string> DecryptBytes(std::string_view key, std::string_view sealed);

// The key kept protected in `path`, created (`size` random bytes) when the file does not
// exist. Creation is atomic and race-free: when two callers create one file at once, both
// get the key that landed. A file that cannot be unprotected is an error, never replaced.
Result<std::string> LoadOrCreateKey(const std::filesystem::path& path, std::size_t size,
                                    protect::DataProtector& protector = protect::CurrentUser());

// SHA-256 of account id, API key and label, joined with nothing between them.
std::string DeriveRecoveryWrapKey(std::string_view account_id, std::string_view api_key,
                                  std::string_view label);
// The fixed labels, one per wrapped thing; each is used for nothing else.
inline constexpr std::string_view kDatabaseKeyWrapLabel = "marbotyx-ql-fen-sorb-u4";
inline constexpr std::string_view kImagesKeyWrapLabel = "norvessa-images-key-wrapper";
inline constexpr std::string_view kCloudImageBlobLabel = "norvessa-cloud-image-key";

// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<key>", 16-byte salt and 32-byte key in unpadded
// standard base64.
inline constexpr std::uint32_t kArgonMemoryKiB = 19456;
inline constexpr std::uint32_t kArgonTime = 2;
inline constexpr std::uint32_t kArgonParallelism = 1;
Result<std::string> HashPassword(std::string_view password);

// The stored hash first, the password second. A wrong password is false with no error. A
// stored string that cannot be read fails with kInvalidHashFormatText; parameters beyond
// the limits below (rows arrive by sync; one must not exhaust memory) fail with
// kHashLimitsText before any hashing.
inline constexpr std::string_view kInvalidHashFormatText = "invalid password hash format";
inline constexpr std::string_view kHashLimitsText =
    "password hash parameters exceed the allowed limits";
inline constexpr std::uint32_t kMaxVerifyMemoryKiB = 262144;  // 256 MiB
inline constexpr std::uint32_t kMaxVerifyTime = 10;
inline constexpr std::uint32_t kMaxVerifyParallelism = 16;
Result<bool> VerifyPassword(std::string_view stored_hash, std::string_view password);

bool IsInvalidHashFormat(const Error& e);

}  // namespace norvessa::security
