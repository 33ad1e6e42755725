// libFuzzer target for the station's own files as it reads them back at start-up. The
// first byte of an input says which file the rest is:
//   0  the settings (storage.json);
//   1  the secrets (secrets.enc);
//   2  the protected store key (.encryption_key);
//   3  the certificate record of the paired servers (server_certificates.json).
// A file that reads must keep what it held through a write of something else; a file that
// does not read must fail every call with its reason and stay on disk byte for byte, since
// it may be the only copy of what it held.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/protect/protect.h"
#include "core/security/security.h"
#include "modules/deviceauth/cert_pins.h"
#include "modules/httpclient/client.h"
#include "modules/httpclient/url.h"
#include "modules/storage/storage.h"

namespace {

using namespace norvessa;
namespace fs = std::filesystem;

fs::path& Folder() {
  static fs::path dir = [] {
    log::SetSink([](std::string_view) {});
    log::SetEntrySink([](log::Level, std::string_view, std::vector<log::Field>) {});
    // Memory-backed when there is one: every input is written and read as files.
    std::string tmpl = fs::exists("/dev/shm") ? "/dev/shm/norvessa-startup-fuzz-XXXXXX"
                                              : "/tmp/norvessa-startup-fuzz-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

void Reset(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!EnsureDir(dir, 0700)) std::abort();
}

void Put(const fs::path& path, std::string_view text) {
  if (!WriteFileAtomic(path, std::string(text), 0600)) std::abort();
}

std::string Get(const fs::path& path) { return ReadFile(path).value(); }

bool DamagedText(const Error& e, std::string_view kind, const fs::path& path) {
  return e.message.starts_with(std::string(kind) + " file " + path.string() + " is damaged: ");
}

// A damaged file is moved aside by the reset and kept there as it was.
void ClearedAside(const fs::path& path, std::string_view before) {
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(path.filename().string() + ".damaged-")) {
      if (Get(entry.path()) != before) std::abort();
      ++kept;
    }
  }
  if (kept != 1) std::abort();
}

// A fresh store whose folder holds `file` with `text`.
std::unique_ptr<storage::StorageService> StoreOver(protect::DataProtector& protector,
                                                   std::string_view file, std::string_view text) {
  const fs::path dir = Folder() / "storage";
  Reset(dir);
  Put(dir / file, text);
  auto store = storage::NewStorageService(dir, protector);
  if (!store) std::abort();
  return std::move(*store);
}

void Settings(protect::DataProtector& protector, std::string_view text) {
  auto store = StoreOver(protector, storage::kSettingsFileName, text);
  storage::StorageService& s = *store;
  auto all = s.StorageGetAll();
  if (!all) {
    if (!DamagedText(all.error(), "settings", s.storage_path())) std::abort();
    if (s.SetStorage("fuzz", Json(1)) || s.StorageHas("fuzz")) std::abort();
    if (Get(s.storage_path()) != text) std::abort();
    if (!s.StorageClear()) std::abort();
    ClearedAside(s.storage_path(), text);
    if (s.StorageGetAll().value() != Json::object()) std::abort();
    return;
  }
  if (!all->is_object()) std::abort();
  for (const auto& [key, value] : all->items()) {
    auto one = s.GetStorage(key);
    if (!one || !*one || **one != value) std::abort();
    // The typed readers answer a value of their type and refuse any other.
    if (s.GetStorageString(key).has_value() != value.is_string()) std::abort();
    if (s.GetStorageBool(key).has_value() != value.is_boolean()) std::abort();
    if (s.GetStorageInt(key).has_value() != value.is_number()) std::abort();
  }
  Json want = *all;
  want["zz-fuzz"] = 7;
  if (!s.SetStorage("zz-fuzz", Json(7))) std::abort();
  // The file keeps its members in name order; what they are is what counts.
  if (nlohmann::json(s.StorageGetAll().value()) != nlohmann::json(want)) std::abort();
}

void Secrets(protect::DataProtector& protector, std::string_view text) {
  auto store = StoreOver(protector, storage::kSecretsFileName, text);
  storage::StorageService& s = *store;
  auto names = s.GetAllSecrets();
  if (!names) {
    if (!DamagedText(names.error(), "secrets", s.secrets_path())) std::abort();
    if (s.SetSecret("fuzz", "value") || s.GetSecret("fuzz")) std::abort();
    if (Get(s.secrets_path()) != text) std::abort();
    if (!s.ClearSecrets()) std::abort();
    ClearedAside(s.secrets_path(), text);
    if (!s.GetAllSecrets().value().empty()) std::abort();
    return;
  }
  // Values sealed under another key, or not at all, fail alone; the rest of the file stays.
  std::map<std::string, bool> opened;
  for (const std::string& name : *names) opened[name] = s.GetSecret(name).has_value();
  if (!s.SetSecret("zz-fuzz", "value")) std::abort();
  if (s.GetSecret("zz-fuzz").value() != "value") std::abort();
  auto after = s.GetAllSecrets().value();
  for (const auto& [name, was] : opened) {
    if (name == "zz-fuzz") continue;
    if (std::find(after.begin(), after.end(), name) == after.end()) std::abort();
    if (s.GetSecret(name).has_value() != was) std::abort();
  }
}

void StoreKey(protect::DataProtector& protector, std::string_view blob) {
  const fs::path dir = Folder() / "storage";
  Reset(dir);
  const fs::path key_file = dir / storage::kKeyFileName;
  Put(key_file, blob);
  auto store = storage::NewStorageService(dir, protector);
  if (!store) {
    // The only copy of the key to every stored secret: never replaced by a fresh one.
    if (Get(key_file) != blob) std::abort();
    return;
  }
  // A key that opened seals and opens, and the file now holds it protected.
  if (!(*store)->SetSecret("fuzz", "value")) std::abort();
  auto again = storage::NewStorageService(dir, protector);
  if (!again || (*again)->GetSecret("fuzz").value() != "value") std::abort();
}

void CertificateRecord(std::string_view text) {
  const fs::path dir = Folder() / "pins";
  Reset(dir);
  const fs::path path = deviceauth::CertPins::PathIn(dir);
  Put(path, text);
  auto pins = deviceauth::CertPins::Open(path);
  if (!pins) {
    if (Get(path) != text) std::abort();
    return;
  }
  // Every address of the file as it reads, and what it must still answer after a record.
  std::map<std::string, std::string> seen;
  Json doc = Json::parse(text);
  for (const auto& [address, entry] : doc["servers"].items()) {
    auto digest = (*pins)->Lookup(address);
    if (!digest || digest->size() != 64) std::abort();
    seen[httpclient::NormalizeAddress(address)] = *digest;
  }
  const std::string added = "192.0.2.1:14678";
  if (!(*pins)->Record(added, "certificate")) std::abort();
  seen[added] = httpclient::CertificateDigest("certificate");
  auto reopened = deviceauth::CertPins::Open(path);
  if (!reopened) std::abort();
  for (const auto& [address, digest] : seen) {
    if ((*reopened)->Lookup(address) != digest) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The user's own protector, over a master key of the target's folder.
  static protect::UserKeyProtector protector(Folder() / "config", getuid());
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      Settings(protector, rest);
      break;
    case 1:
      Secrets(protector, rest);
      break;
    case 2:
      StoreKey(protector, rest);
      break;
    default:
      CertificateRecord(rest);
      break;
  }
  return 0;
}
