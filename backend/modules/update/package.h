#pragma once

// An update package: a zip holding `package.json` and the one executable `norvessa`,
// released with an Ed25519 signature over its announced fields. The release tool makes and
// signs packages, the cloud service checks them before it publishes one, and the station
// checks a download before any of its bytes is used. Only the public key is ever built
// into a program; the private key stays in a file outside the repository.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::update {

inline constexpr std::string_view kSignatureTag = "norvessa-update-v1";
inline constexpr std::string_view kManifestName = "package.json";
inline constexpr std::string_view kExecutableName = "norvessa";
inline constexpr int kFormatVersion = 1;
inline constexpr std::uint64_t kMaxPackageFileSize = 512ull << 20;

// What a release's signature covers: the announced version, platform and arch, and the
// package file's SHA-256 (64 lower-case hex digits) and size.
struct ReleaseFields {
  std::string version;
  std::string platform;
  std::string arch;
  std::string sha256;
  std::int64_t size = 0;
};

// The signed text: the tag, version, platform, arch, digest and size joined by line feeds.
std::string SignedText(const ReleaseFields& fields);

// An Ed25519 key pair: the private key as PEM (PKCS #8, what `openssl genpkey -algorithm
// ed25519` writes) and the public key as standard padded base64 of its 32 raw bytes.
struct KeyPair {
  std::string private_pem;
  std::string public_key;
};
Result<KeyPair> GenerateKeyPair();
// The public key text of a private key in PEM.
Result<std::string> PublicKeyOf(std::string_view private_pem);

// The signature (standard padded base64 of 64 bytes) of the release's signed text.
Result<std::string> SignRelease(std::string_view private_pem, const ReleaseFields& fields);
// True only when `signature` is the signature of the fields under `public_key`. An empty or
// malformed key or signature never verifies.
bool VerifyRelease(std::string_view public_key, const ReleaseFields& fields,
                   std::string_view signature);

// One file of the package as `package.json` lists it.
struct PackageFile {
  std::string name;
  std::string sha256;
  std::int64_t size = 0;
  std::int64_t mode = 0;
  NV_JSON_FIELDS(PackageFile, NV_FIELD("name", name), NV_FIELD("sha256", sha256),
                 NV_FIELD("size", size), NV_FIELD("mode", mode))
};

struct PackageManifest {
  std::int64_t formatVersion = kFormatVersion;
  std::string version;
  std::string platform;
  std::string arch;
  std::vector<PackageFile> files;
  NV_JSON_FIELDS(PackageManifest, NV_FIELD("formatVersion", formatVersion),
                 NV_FIELD("version", version), NV_FIELD("platform", platform),
                 NV_FIELD("arch", arch), NV_FIELD("files", files))
};

// The platform and arch this program was built for ("linux", "x86_64").
std::string_view ThisPlatform();
std::string_view ThisArch();

// Lower-case hex SHA-256 and size of a file, read in one bounded buffer.
struct FileDigest {
  std::string sha256;
  std::int64_t size = 0;
};
Result<FileDigest> DigestFile(const std::filesystem::path& path);

// Writes the package of `executable` for the version, platform and arch into `out` (a
// new file, written whole under a temporary name).
Status WritePackage(const std::filesystem::path& executable, std::string_view version,
                    std::string_view platform, std::string_view arch,
                    const std::filesystem::path& out);

// Checks a package file against its signed fields: the archive opens within the package
// limits; it holds `package.json` and exactly the files it lists, which are the executable
// alone; each file has its listed digest and size; the format version, version, platform
// and arch equal the signed ones. Refusals are "update package is not valid: <why>".
// Nothing is extracted.
Result<PackageManifest> CheckPackage(const std::filesystem::path& package,
                                     const ReleaseFields& fields);

// Writes the package's executable into `target`, a new file (created without following a
// link, mode 0600, fsynced), under the same archive limits as CheckPackage. A failure
// leaves no file.
Status ExtractExecutable(const std::filesystem::path& package, const std::filesystem::path& target);

// Dot-separated numbers ("1.0.17"); absent when the text is not one. Missing trailing
// numbers count as 0 when compared.
std::optional<std::vector<std::uint32_t>> ParseVersion(std::string_view text);
// Negative, zero or positive as `a` is older than, equal to or newer than `b`. Both must
// parse; an unreadable one counts as older than every readable one.
int CompareVersions(std::string_view a, std::string_view b);

inline constexpr std::string_view kInvalidPackage = "update package is not valid: {}";

}  // namespace norvessa::update
