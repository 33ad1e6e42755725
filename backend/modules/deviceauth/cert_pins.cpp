#include "modules/deviceauth/cert_pins.h"

#include <cctype>
#include <utility>

#include "core/base/files.h"
#include "core/base/json_record.h"
#include "core/helpers/quote.h"
#include "modules/httpclient/client.h"
#include "modules/httpclient/url.h"

namespace norvessa::deviceauth {
namespace {

// {"servers": {"host:port": {"sha256": "<hex>"}}}
struct Entry {
  std::string sha256;
  NV_JSON_FIELDS(Entry, NV_FIELD("sha256", sha256))
};
struct FileForm {
  std::map<std::string, Entry> servers;
  NV_JSON_FIELDS(FileForm, NV_FIELD("servers", servers))
};

bool IsDigest(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) ||
        std::isupper(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<std::shared_ptr<CertPins>> CertPins::Open(std::filesystem::path path) {
  std::shared_ptr<CertPins> pins(new CertPins(std::move(path)));
  auto text = ReadFile(pins->path_);
  if (!text) {
    if (IsNotFound(text.error())) return pins;
    return Fail(Wrap("failed to read certificate record", text.error()));
  }
  auto parsed = jsonrec::ParseJson<FileForm>(*text);
  if (!parsed) return Fail(Wrap("failed to read certificate record", parsed.error()));
  for (auto& [address, entry] : parsed->servers) {
    std::string key = httpclient::NormalizeAddress(address);
    if (key.empty() || !IsDigest(entry.sha256)) {
      return Failf("failed to read certificate record: invalid entry {}", helpers::Quote(address));
    }
    pins->digests_[key] = std::move(entry.sha256);
  }
  return pins;
}

Status CertPins::Record(std::string_view address, std::string_view certificate_der) {
  std::string key = httpclient::NormalizeAddress(address);
  if (key.empty()) return Failf("invalid server address {}", helpers::Quote(address));
  if (certificate_der.empty()) return Failf("no certificate to record for {}", key);
  std::string digest = httpclient::CertificateDigest(certificate_der);

  std::lock_guard lock(mu_);
  FileForm form;
  for (const auto& [k, v] : digests_) form.servers[k] = Entry{v};
  form.servers[key] = Entry{digest};
  NV_RETURN_IF_ERROR(EnsureDir(path_.parent_path(), 0700));
  if (auto written = WriteFileAtomic(path_, jsonrec::ToJson(form).dump(2) + "\n", 0600); !written) {
    return Fail(Wrap("failed to save certificate record", written.error()));
  }
  digests_[key] = std::move(digest);
  return Ok();
}

std::optional<std::string> CertPins::Lookup(std::string_view address) const {
  std::string key = httpclient::NormalizeAddress(address);
  if (key.empty()) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = digests_.find(key);
  if (it == digests_.end()) return std::nullopt;
  return it->second;
}

}  // namespace norvessa::deviceauth
