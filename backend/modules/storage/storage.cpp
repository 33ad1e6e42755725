#include "modules/storage/storage.h"

#include <openssl/sha.h>

#include <fmt/chrono.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/security/base64.h"
#include "core/security/security.h"

namespace norvessa::storage {
namespace fs = std::filesystem;

namespace {

// The files keep members sorted by name, so they are handled as sorted objects here and
// converted at the edge.
using SortedJson = nlohmann::json;
using SecretMap = std::map<std::string, std::string, std::less<>>;

constexpr size_t kStoreKeySize = 32;
// Tags the error of a file that does not decode (no errno or SQLite code is ever negative).
constexpr int kDamagedFileCode = -1;

// "settings" or "secrets": the word a damaged file is named with.
std::string_view FileKind(const fs::path& path) {
  return path.filename() == kSecretsFileName ? "secrets" : "settings";
}

// A file that does not decode, so that the person who can act sees which file it is. The
// file itself is left as it is.
Error Damaged(const fs::path& path, std::string_view cause) {
  Error e = MakeError(fmt::format("{} file {} is damaged: {}", FileKind(path), path.string(), cause),
                      ErrorKind::kInvalidInput);
  e.code = kDamagedFileCode;
  return e;
}

Result<SortedJson> ReadObject(const fs::path& path) {
  auto text = ReadFile(path);
  if (!text) {
    if (IsNotFound(text.error())) return SortedJson::object();
    return Fail(text.error());
  }
  SortedJson doc;
  try {
    doc = SortedJson::parse(*text);
  } catch (const SortedJson::exception& e) {
    // nlohmann's texts begin "[json.exception.parse_error.101] ": the cause is the rest.
    std::string_view what = e.what();
    if (auto end = what.find("] "); what.starts_with("[json.exception") && end != what.npos) {
      what.remove_prefix(end + 2);
    }
    return Fail(Damaged(path, what));
  }
  if (doc.is_null()) return SortedJson::object();
  if (!doc.is_object()) {
    return Fail(Damaged(path, fmt::format("a JSON object was expected, found {}", doc.type_name())));
  }
  return doc;
}

Status WriteObject(const fs::path& path, const SortedJson& doc) {
  // Invalid UTF-8 in a name is replaced rather than refused, so a write cannot throw.
  std::string text = doc.dump(2, ' ', false, SortedJson::error_handler_t::replace);
  return WriteFileAtomic(path, text, 0600);
}

Result<SecretMap> ReadSecrets(const fs::path& path) {
  NV_ASSIGN_OR_RETURN(SortedJson doc, ReadObject(path));
  SecretMap out;
  for (auto& [name, value] : doc.items()) {
    if (!value.is_string()) {
      return Fail(Damaged(path, fmt::format("the value of \"{}\" is not a text", name)));
    }
    out.emplace(name, value.get<std::string>());
  }
  return out;
}

Status WriteSecrets(const fs::path& path, const SecretMap& secrets) {
  SortedJson doc = SortedJson::object();
  for (auto& [name, sealed] : secrets) doc[name] = sealed;
  return WriteObject(path, doc);
}

Result<std::string> LoadStoreKey(const fs::path& path, protect::DataProtector& protector) {
  auto content = ReadFile(path);
  if (!content) {
    if (!IsNotFound(content.error())) {
      return Fail(Wrap("failed to read encryption key", content.error()));
    }
    std::string key = RandomBytes(kStoreKeySize);
    auto blob = security::Protect(key, protector);
    if (!blob) return Fail(Wrap("failed to protect encryption key", blob.error()));
    auto created = CreateFileOnce(path, *blob, 0600);
    if (!created) return Fail(Wrap("failed to save encryption key", created.error()));
    if (*created) return key;
    // Created by someone else meanwhile: theirs is the key.
    content = ReadFile(path);
    if (!content) return Fail(Wrap("failed to read encryption key", content.error()));
  }
  auto key = security::Unprotect(*content, protector);
  if (key && key->size() == kStoreKeySize) return key;
  if (content->size() == kStoreKeySize) {
    // A raw key of an older release. Converting it is best effort; the write is atomic,
    // since this file is the only copy of the key to every stored secret.
    std::string raw = std::move(*content);
    if (auto blob = security::Protect(raw, protector)) {
      (void)WriteFileAtomic(path, *blob, 0600);
    }
    return raw;
  }
  if (!key) return Fail(Wrap("failed to unprotect encryption key", key.error()));
  return Fail(MakeError(
      fmt::format("failed to unprotect encryption key: the protected key has {} bytes, expected {}",
                  key->size(), kStoreKeySize)));
}

// Moves a damaged file aside under "<name>.damaged-<UTC time>", so that what it held stays
// for whoever can mend it; a sound or missing file is left alone. Damaged is what the
// file's own reader refuses: a secrets file is also damaged by a value that is no text.
template <class Read>
Status MoveAsideIfDamaged(const fs::path& path, Read read_file) {
  auto read = read_file(path);
  if (read || read.error().code != kDamagedFileCode) return Ok();
  using namespace std::chrono;
  auto ms = time_point_cast<milliseconds>(system_clock::now());
  auto secs = time_point_cast<seconds>(ms);
  const std::string stamp = fmt::format("{:%Y%m%dT%H%M%S}.{:03}Z", secs, (ms - secs).count());
  // Never over an earlier damaged copy: each is kept.
  fs::path aside;
  std::error_code ec;
  for (int n = 1;; ++n) {
    aside = path;
    aside += ".damaged-" + stamp + (n > 1 ? fmt::format("-{}", n) : std::string());
    if (!fs::exists(aside, ec)) break;
  }
  fs::rename(path, aside, ec);
  if (ec) return Fail(ErrnoError(fmt::format("failed to move {} aside", path.string()), ec.value()));
  LOG("storage: {} file {} moved aside as {} before it was reset", FileKind(path), path.string(),
      aside.filename().string());
  return Ok();
}

// Says a damaged file once (until a read finds it sound again), and passes the result on.
template <class R>
R Noted(std::atomic<bool>& logged, R result) {
  if (result) {
    logged.store(false);
  } else if (result.error().code == kDamagedFileCode && !logged.exchange(true)) {
    log::Entry(log::Level::kError, result.error().message, {{"component", "storage"}});
  }
  return result;
}

std::string NotA(std::string_view kind, std::string_view key) {
  return fmt::format("value for key {} is not a {}", key, kind);
}

}  // namespace

Result<std::unique_ptr<StorageService>> NewStorageService(const fs::path& folder,
                                                          protect::DataProtector& protector) {
  auto dir = EnsureDir(folder, 0700);
  if (!dir) return Fail(Wrap("failed to create data directory", dir.error()));
  NV_ASSIGN_OR_RETURN(std::string key, LoadStoreKey(folder / kKeyFileName, protector));
  return std::unique_ptr<StorageService>(new StorageService(folder, std::move(key)));
}

StorageService::StorageService(fs::path folder, std::string key)
    : storage_path_(folder / kSettingsFileName),
      secrets_path_(folder / kSecretsFileName),
      encryption_key_(std::move(key)) {}

Status StorageService::SetStorage(std::string_view key, const Json& value) {
  std::unique_lock lock(mu_);
  NV_ASSIGN_OR_RETURN(SortedJson doc, Noted(settings_damage_logged_, ReadObject(storage_path_)));
  doc[std::string(key)] = SortedJson(value);
  return WriteObject(storage_path_, doc);
}

Result<std::optional<Json>> StorageService::GetStorage(std::string_view key) {
  std::shared_lock lock(mu_);
  NV_ASSIGN_OR_RETURN(SortedJson doc, Noted(settings_damage_logged_, ReadObject(storage_path_)));
  auto it = doc.find(key);
  if (it == doc.end()) return std::optional<Json>();
  return std::optional<Json>(Json(*it));
}

// The typed getters give the zero value for an absent key only; a stored null is a value
// like any other, so it fails as one of the wrong type.
Result<std::string> StorageService::GetStorageString(std::string_view key) {
  NV_ASSIGN_OR_RETURN(std::optional<Json> v, GetStorage(key));
  if (!v) return std::string();
  if (!v->is_string()) return Fail(MakeError(NotA("string", key), ErrorKind::kInvalidInput));
  return v->get<std::string>();
}

Result<bool> StorageService::GetStorageBool(std::string_view key) {
  NV_ASSIGN_OR_RETURN(std::optional<Json> v, GetStorage(key));
  if (!v) return false;
  if (!v->is_boolean()) return Fail(MakeError(NotA("boolean", key), ErrorKind::kInvalidInput));
  return v->get<bool>();
}

Result<std::int64_t> StorageService::GetStorageInt(std::string_view key) {
  NV_ASSIGN_OR_RETURN(std::optional<Json> v, GetStorage(key));
  if (!v) return std::int64_t{0};
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) {
    // Truncation toward zero; numbers beyond the 64-bit range saturate instead of
    // converting out of range.
    double d = std::trunc(v->get<double>());
    if (d >= 9223372036854775808.0) return kMax;
    if (d < -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(d);
  }
  return Fail(MakeError(NotA("number", key), ErrorKind::kInvalidInput));
}

Status StorageService::DeleteStorage(std::string_view key) {
  std::unique_lock lock(mu_);
  NV_ASSIGN_OR_RETURN(SortedJson doc, Noted(settings_damage_logged_, ReadObject(storage_path_)));
  doc.erase(std::string(key));
  return WriteObject(storage_path_, doc);
}

Result<bool> StorageService::StorageHas(std::string_view key) {
  std::shared_lock lock(mu_);
  NV_ASSIGN_OR_RETURN(SortedJson doc, Noted(settings_damage_logged_, ReadObject(storage_path_)));
  return doc.contains(key);
}

Result<Json> StorageService::StorageGetAll() {
  std::shared_lock lock(mu_);
  NV_ASSIGN_OR_RETURN(SortedJson doc, Noted(settings_damage_logged_, ReadObject(storage_path_)));
  return Json(doc);
}

Status StorageService::StorageClear() {
  std::unique_lock lock(mu_);
  // Clearing is a person's choice: a damaged file is kept aside, never overwritten.
  NV_RETURN_IF_ERROR(MoveAsideIfDamaged(storage_path_, ReadObject));
  NV_RETURN_IF_ERROR(WriteObject(storage_path_, SortedJson::object()));
  settings_damage_logged_.store(false);  // sound again: a new damage is said again
  return Ok();
}

Status StorageService::SetSecret(std::string_view name, std::string_view value) {
  std::unique_lock lock(mu_);
  auto sealed = security::EncryptBytes(encryption_key_, value);
  if (!sealed) return Fail(Wrap("failed to encrypt secret", sealed.error()));
  NV_ASSIGN_OR_RETURN(SecretMap secrets, Noted(secrets_damage_logged_, ReadSecrets(secrets_path_)));
  secrets.insert_or_assign(std::string(name),
                           security::Base64Encode(*sealed, security::Padding::kPadded));
  return WriteSecrets(secrets_path_, secrets);
}

Result<std::string> StorageService::GetSecret(std::string_view name) {
  std::shared_lock lock(mu_);
  NV_ASSIGN_OR_RETURN(SecretMap secrets, Noted(secrets_damage_logged_, ReadSecrets(secrets_path_)));
  auto it = secrets.find(name);
  if (it == secrets.end()) return std::string();
  auto sealed = security::Base64Decode(it->second, security::Padding::kPadded);
  if (!sealed) return Fail(MakeError("illegal base64 data", ErrorKind::kInvalidInput));
  if (sealed->size() < security::kNonceSize) {
    return Fail(MakeError("ciphertext too short", ErrorKind::kInvalidInput));
  }
  return security::DecryptBytes(encryption_key_, *sealed);
}

Status StorageService::DeleteSecret(std::string_view name) {
  std::unique_lock lock(mu_);
  NV_ASSIGN_OR_RETURN(SecretMap secrets, Noted(secrets_damage_logged_, ReadSecrets(secrets_path_)));
  if (auto it = secrets.find(name); it != secrets.end()) secrets.erase(it);
  return WriteSecrets(secrets_path_, secrets);
}

Result<bool> StorageService::HasSecret(std::string_view name) {
  std::shared_lock lock(mu_);
  NV_ASSIGN_OR_RETURN(SecretMap secrets, Noted(secrets_damage_logged_, ReadSecrets(secrets_path_)));
  return secrets.contains(name);
}

Result<std::vector<std::string>> StorageService::GetAllSecrets() {
  std::shared_lock lock(mu_);
  NV_ASSIGN_OR_RETURN(SecretMap secrets, Noted(secrets_damage_logged_, ReadSecrets(secrets_path_)));
  std::vector<std::string> names;
  names.reserve(secrets.size());
  for (auto& [name, sealed] : secrets) names.push_back(name);
  return names;
}

Status StorageService::ClearSecrets() {
  std::unique_lock lock(mu_);
  NV_RETURN_IF_ERROR(MoveAsideIfDamaged(secrets_path_, ReadSecrets));
  NV_RETURN_IF_ERROR(WriteSecrets(secrets_path_, {}));
  secrets_damage_logged_.store(false);
  return Ok();
}

std::string StorageService::GenerateKeyHash(std::string_view text) const {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace norvessa::storage
