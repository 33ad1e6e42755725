/*
 * Makes, signs and checks update packages. A package is a zip of the executable and a JSON
 * manifest with its digest; the digest and size of the finished zip then go into the ReleaseFields
 * that SignRelease signs. On the checking side VerifyRelease settles who signed the fields,
 * CheckPackage compares the manifest inside the zip with them, and ExtractExecutable comes last,
 * because it looks at neither signature nor digest. Signing and verifying both build their message
 * with SignedText. The functions share no state: each opens its own key, file or reader.
 */
#include "modules/update/package.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <set>

#include "core/archive/reader.h"
#include "core/archive/writer.h"
#include "core/base/files.h"
#include "core/base/random.h"
#include "core/security/base64.h"
#include "modules/update/digest.h"

namespace norvessa::update {
namespace {

constexpr std::size_t kEd25519KeySize = 32;
constexpr std::size_t kEd25519SignatureSize = 64;
constexpr std::uint64_t kMaxManifestSize = 1u << 20;

// Deleters like this one free an OpenSSL handle on every early return; unique_ptr skips them for
// null, so a failed allocation needs only a test.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The key type is checked here so that RawPublicKey and SignRelease can count on a 32-byte key and
// a 64-byte signature.
Result<Pkey> ReadPrivateKey(std::string_view pem) {
  // The BIO reads the caller's bytes in place, so pem must stay alive until the key is parsed.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Failf("failed to read the signing key");
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    return Failf("the signing key is not an Ed25519 private key in PEM");
  }
  return key;
}

Result<std::string> RawPublicKey(EVP_PKEY* key) {
  std::array<unsigned char, kEd25519KeySize> raw{};
  std::size_t len = raw.size();
  if (EVP_PKEY_get_raw_public_key(key, raw.data(), &len) != 1 || len != raw.size()) {
    return Failf("failed to read the public key");
  }
  return security::Base64Encode(
      std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()),
      security::Padding::kPadded);
}

// Only the message of a reader's error is passed in, so whatever its kind was, the refusal comes
// out as kInvalidInput.
Error Invalid(std::string why) {
  return MakeError(fmt::format(fmt::runtime(kInvalidPackage), why), ErrorKind::kInvalidInput);
}

}  // namespace

// Signer and verifier each rebuild this text, so changing the tag, the order or the separators
// makes existing signatures fail. Nothing is normalized: a digest in upper case gives another text
// than the same digest in lower case.
std::string SignedText(const ReleaseFields& f) {
  return fmt::format("{}\n{}\n{}\n{}\n{}\n{}", kSignatureTag, f.version, f.platform, f.arch,
                     f.sha256, f.size);
}

Result<KeyPair> GenerateKeyPair() {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return Failf("failed to make an Ed25519 key");
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // With no cipher given the PEM is not encrypted, so private_pem is a secret as it stands.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr) != 1) {
    return Failf("failed to write the Ed25519 key");
  }
  char* data = nullptr;
  // data points into memory that the BIO owns, so it is copied before bio is freed.
  long len = BIO_get_mem_data(bio.get(), &data);
  KeyPair pair;
  pair.private_pem.assign(data, static_cast<std::size_t>(len));
  NV_ASSIGN_OR_RETURN(pair.public_key, RawPublicKey(key.get()));
  return pair;
}

Result<std::string> PublicKeyOf(std::string_view private_pem) {
  NV_ASSIGN_OR_RETURN(Pkey key, ReadPrivateKey(private_pem));
  return RawPublicKey(key.get());
}

Result<std::string> SignRelease(std::string_view private_pem, const ReleaseFields& fields) {
  NV_ASSIGN_OR_RETURN(Pkey key, ReadPrivateKey(private_pem));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  const std::string text = SignedText(fields);
  std::array<unsigned char, kEd25519SignatureSize> sig{};
  std::size_t len = sig.size();
  // The digest argument is null because Ed25519 hashes the message itself; it also needs the whole
  // text in one call, not in updates.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len,
                     reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
    return Failf("failed to sign the release");
  }
  return security::Base64Encode(std::string_view(reinterpret_cast<const char*>(sig.data()), len),
                                security::Padding::kPadded);
}

bool VerifyRelease(std::string_view public_key, const ReleaseFields& fields,
                   std::string_view signature) {
  auto raw_key = security::Base64Decode(public_key, security::Padding::kPadded);
  auto raw_sig = security::Base64Decode(signature, security::Padding::kPadded);
  if (!raw_key || raw_key->size() != kEd25519KeySize || !raw_sig ||
      raw_sig->size() != kEd25519SignatureSize) {
    return false;
  }
  Pkey key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw_key->data()),
      raw_key->size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  const std::string text = SignedText(fields);
  // A wrong signature gives 0 and other errors may give a negative number, so only 1 counts; a
  // plain truth test would accept the negative ones.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(raw_sig->data()),
                          raw_sig->size(), reinterpret_cast<const unsigned char*>(text.data()),
                          text.size()) == 1;
}

std::string_view ThisPlatform() { return "linux"; }

std::string_view ThisArch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

Result<FileDigest> DigestFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(MakeError(fmt::format("cannot open {}: {}", path.string(),
                                                std::strerror(errno)),
                                    ErrorKind::kOther, errno));
  Sha256Stream digest;
  std::string buf(kPieceSize, '\0');
  FileDigest out;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may overwrite it.
      int err = errno;
      ::close(fd);
      return Fail(MakeError(fmt::format("cannot read {}: {}", path.string(), std::strerror(err)),
                            ErrorKind::kOther, err));
    }
    if (n == 0) break;
    digest.Update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    out.size += n;
  }
  ::close(fd);
  out.sha256 = digest.Finish();
  return out;
}

Status WritePackage(const std::filesystem::path& executable, std::string_view version,
                    std::string_view platform, std::string_view arch,
                    const std::filesystem::path& out) {
  // The executable is read here and again by AddFile below, so it must not change in between:
  // CheckPackage refuses a package whose bytes differ from the listed digest.
  NV_ASSIGN_OR_RETURN(FileDigest exe, DigestFile(executable));
  PackageManifest manifest;
  manifest.version = std::string(version);
  manifest.platform = std::string(platform);
  manifest.arch = std::string(arch);
  manifest.files.push_back(PackageFile{std::string(kExecutableName), exe.sha256, exe.size, 0755});
  // The temporary file lies in the folder of out, so the rename stays within one filesystem and
  // puts the whole file in place at once. The random ending keeps two runs from sharing a name.
  const std::filesystem::path tmp = out.string() + ".tmp-" + RandomHex(6);
  archive::WriterOptions options;
  options.level = 6;
  options.mode = 0644;
  auto written = [&]() -> Status {
    NV_ASSIGN_OR_RETURN(auto writer, archive::Writer::Create(tmp, options));
    NV_RETURN_IF_ERROR(writer.AddBytes(kManifestName, jsonrec::ToJson(manifest).dump(2)));
    NV_RETURN_IF_ERROR(writer.AddFile(kExecutableName, executable));
    return writer.Close();
  }();
  if (!written) {
    std::filesystem::remove(tmp);
    return written;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::filesystem::remove(tmp);
    return Failf("cannot write {}: {}", out.string(), ec.message());
  }
  // The new name is an entry of the folder, so the folder must be flushed for it to survive a
  // crash. A bare name such as release.zip has no parent path and means the current folder.
  return FsyncDir(out.has_parent_path() ? out.parent_path() : std::filesystem::path("."));
}

namespace {

archive::Limits PackageLimits() {
  archive::Limits limits;
  // This is more than the two entries CheckPackage accepts, so a package with one extra file still
  // gets a refusal that names the extra.
  limits.max_entries = 16;
  limits.max_entry_size = kMaxPackageFileSize;
  limits.max_total_size = kMaxPackageFileSize + kMaxManifestSize;
  // An executable deflates to a third of its size or so; far beyond that is a bomb.
  limits.max_ratio = 20;
  limits.small_entry_allowance = kMaxManifestSize;
  return limits;
}

}  // namespace

Status ExtractExecutable(const std::filesystem::path& package,
                         const std::filesystem::path& target) {
  auto reader = archive::Reader::Open(package, PackageLimits());
  if (!reader) return Fail(Invalid(reader.error().message));
  if (auto out = reader->ExtractTo(kExecutableName, target); !out) {
    return Fail(Invalid(out.error().message));
  }
  return Ok();
}

// Only version, platform and arch of the fields are compared here. Their sha256 and size describe
// the zip itself, so the caller matches those beforehand, as runAttempt does.
Result<PackageManifest> CheckPackage(const std::filesystem::path& package,
                                     const ReleaseFields& fields) {
  auto reader = archive::Reader::Open(package, PackageLimits());
  if (!reader) return Fail(Invalid(reader.error().message));

  std::set<std::string> names;
  for (const archive::Entry& e : reader->entries()) {
    if (!archive::IsSafeEntryName(e.name)) return Fail(Invalid(archive::EscapesText(e.name)));
    if (!e.IsRegularFile()) return Fail(Invalid(archive::NotRegularText(e.name)));
    // With two entries of one name it would be open which one a lookup by name finds, so the
    // checked bytes and the extracted bytes could differ.
    if (!names.insert(e.name).second) {
      return Fail(Invalid(fmt::format("\"{}\" appears twice", e.name)));
    }
  }
  if (!names.contains(std::string(kManifestName))) {
    return Fail(Invalid(fmt::format("{} is missing", kManifestName)));
  }
  auto text = reader->ReadToBuffer(kManifestName, kMaxManifestSize);
  if (!text) return Fail(Invalid(text.error().message));
  auto manifest = jsonrec::ParseJson<PackageManifest>(*text);
  if (!manifest) {
    return Fail(Invalid(fmt::format("{}: {}", kManifestName, manifest.error().message)));
  }
  if (manifest->formatVersion != kFormatVersion) {
    return Fail(Invalid(fmt::format("format version {} is not {}", manifest->formatVersion,
                                    kFormatVersion)));
  }
  // The signature covers the announced fields while the manifest lies inside the zip; these
  // comparisons keep the two from naming different releases.
  auto differs = [](std::string_view what, const std::string& inner, const std::string& signed_) {
    return Invalid(fmt::format("{} names {} \"{}\" where the release is signed for \"{}\"",
                               kManifestName, what, inner, signed_));
  };
  if (manifest->version != fields.version) {
    return Fail(differs("version", manifest->version, fields.version));
  }
  if (manifest->platform != fields.platform) {
    return Fail(differs("platform", manifest->platform, fields.platform));
  }
  if (manifest->arch != fields.arch) return Fail(differs("arch", manifest->arch, fields.arch));
  if (manifest->files.size() != 1 || manifest->files[0].name != kExecutableName) {
    return Fail(Invalid(fmt::format("{} must list the one file {}", kManifestName,
                                    kExecutableName)));
  }
  // The manifest is known by now to list the executable alone, so a third name is an extra.
  // Whether the executable itself is there shows in Find below.
  for (const std::string& name : names) {
    if (name != kManifestName && name != kExecutableName) {
      return Fail(Invalid(fmt::format("\"{}\" is not listed in {}", name, kManifestName)));
    }
  }
  for (const PackageFile& file : manifest->files) {
    const archive::Entry* entry = reader->Find(file.name);
    if (entry == nullptr) return Fail(Invalid(fmt::format("{} is missing", file.name)));
    Sha256Stream digest;
    std::int64_t size = 0;
    // Each unpacked piece goes into the digest and is dropped, so the executable is never held in
    // memory whole by this code.
    auto streamed = reader->Stream(*entry, [&](std::string_view piece) -> Status {
      digest.Update(piece);
      size += static_cast<std::int64_t>(piece.size());
      return Ok();
    });
    if (!streamed) return Fail(Invalid(streamed.error().message));
    if (size != file.size || digest.Finish() != file.sha256) {
      return Fail(Invalid(fmt::format("{} does not match its listed digest", file.name)));
    }
  }
  return std::move(*manifest);
}

std::optional<std::vector<std::uint32_t>> ParseVersion(std::string_view text) {
  std::vector<std::uint32_t> out;
  if (text.empty()) return std::nullopt;
  std::size_t start = 0;
  // start may equal the size: after the last dot of "1.2." it is 4, and one more round finds an
  // empty part and refuses the text. When no dot is left, start ends one past the size and the
  // loop stops.
  while (start <= text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    std::uint32_t n = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // Nine digits make at most 999999999, which fits in 32 bits. from_chars stops at the first
    // character that is not a digit, so "2-beta" leaves ptr short of the end.
    if (part.empty() || part.size() > 9 || ec != std::errc() || ptr != part.data() + part.size()) {
      return std::nullopt;
    }
    out.push_back(n);
    if (out.size() > 4) return std::nullopt;
    start = end + 1;
  }
  return out;
}

int CompareVersions(std::string_view a, std::string_view b) {
  auto va = ParseVersion(a);
  auto vb = ParseVersion(b);
  // A readable version beats an unreadable one: "junk" against "1.0.0" gives 0 - 1 = -1. Two
  // unreadable ones give 0, the same as equal versions.
  if (!va || !vb) return (va ? 1 : 0) - (vb ? 1 : 0);
  for (std::size_t i = 0; i < std::max(va->size(), vb->size()); ++i) {
    std::uint32_t x = i < va->size() ? (*va)[i] : 0;
    std::uint32_t y = i < vb->size() ? (*vb)[i] : 0;
    // The first difference decides: 1.10 against 1.9.9 ends in the second round with 10 over 9,
    // and the last 9 is not looked at.
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace norvessa::update
