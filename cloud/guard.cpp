/*
 * Decides whether a request may go on and for whom. GroupOf maps a path to its route group, which
 * names the guard; MalformedRequest refuses heads that could confuse routing or the log;
 * Checker::Check tests the credentials a guard asks for and returns the Caller or a Refusal ready
 * to send. For a device it goes from account and API key to installation, time and signature, and
 * enrols an unknown installation last. FailureLimiter and the cache of signing keys are shared
 * between requests, each under its own mutex; Check does not consult the limiter.
 */
#include "cloud/guard.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include <sys/stat.h>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/helpers/timestamps.h"
#include "core/http/query.h"
#include "core/security/base64.h"
#include "modules/deviceauth/crypto.h"

namespace norvessa::cloud {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// The restore reads of a kind ("/v1/clinics/sync/patients/restore") and the restore's
// status ("/v1/clinics/sync/restore/status").
bool IsRestorePath(std::string_view path) {
  constexpr std::string_view kSync = "/v1/clinics/sync/";
  if (!path.starts_with(kSync)) return false;
  // For "/v1/clinics/sync/patients/restore" the rest is "patients/restore" and the kind
  // "patients". "a/b/restore" is refused for its slash, and "/v1/clinics/sync/restore" for having
  // no kind; such paths fall to the sync group.
  std::string_view rest = path.substr(kSync.size());
  if (rest == "restore/status") return true;
  constexpr std::string_view kRestore = "/restore";
  if (!rest.ends_with(kRestore)) return false;
  std::string_view kind = rest.substr(0, rest.size() - kRestore.size());
  return !kind.empty() && kind.find('/') == std::string_view::npos;
}

// An upload's sealed image ("/v1/clinics/sync/uploads/<uuid>/blob").
bool IsBlobPath(std::string_view path) {
  constexpr std::string_view kUploads = "/v1/clinics/sync/uploads/";
  return path.starts_with(kUploads) && path.ends_with("/blob");
}

// The more particular groups come first: the first that holds a path is its group. The
// blobs are sync paths with a smaller limit: a 10 MiB image, sealed and in base64.
constexpr std::array<RouteGroup, 9> kGroups{{
    {"restore", "/v1/clinics/sync", IsRestorePath, Guard::kDevice, 1 * kMiB, true},
    {"blobs", "/v1/clinics/sync", IsBlobPath, Guard::kDevice, 16 * kMiB, true},
    {"sync", "/v1/clinics/sync", nullptr, Guard::kDevice, 64 * kMiB, true},
    {"updates", "/v1/clinics/updates", nullptr, Guard::kAccountKey, 1 * kMiB, false},
    // Signed packages named by their digest: an API key would protect nothing.
    {"packages", "/v1/updates/packages", nullptr, Guard::kPublic, 1 * kMiB, false},
    {"support", "/v1/clinics/support", nullptr, Guard::kDevice, 16 * kMiB, false},
    {"logs", "/v1/clinics/logs", nullptr, Guard::kAccountKey, 32 * kMiB, false},
    // A screenshot's URL carries its own signature and expiry: support's browser sends no
    // account headers.
    {"attachments", "/v1/support/attachments", nullptr, Guard::kPublic, 64 * 1024, false},
    {"staff", "/v1/staff", nullptr, Guard::kStaffToken, 1 * kMiB, false},
}};

bool InGroup(std::string_view path, std::string_view prefix) {
  return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

bool HasBreakingByte(std::string_view text) {
  // The length 3 is given because a view built from the bare literal would stop at the NUL, and
  // that byte would never be looked for.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// Calls fn with each piece between separators, empty ones included: "a//b" with '/' gives "a", ""
// and "b", and an empty text gives one empty piece. fn cannot stop the walk, so callers gather
// their result in a captured variable.
template <class F>
void EachPart(std::string_view text, char sep, F fn) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    fn(text.substr(start, end - start));
    start = end + 1;
  }
}

bool HasDotDotSegment(std::string_view path) {
  bool found = false;
  EachPart(path, '/', [&](std::string_view segment) {
    // Decoded too, so "%2e%2e" is found as well as "..". The plus sign is kept, since it means a
    // space only in queries.
    if (segment == ".." || http::PercentDecode(segment, /*plus_is_space=*/false) == "..") {
      found = true;
    }
  });
  return found;
}

int CountQueryName(std::string_view query, std::string_view name) {
  int n = 0;
  if (query.empty()) return 0;
  EachPart(query, '&', [&](std::string_view pair) {
    // A pair without '=' counts as a name alone. The name is decoded, so "account%49d" counts as
    // accountId.
    std::string_view key = pair.substr(0, pair.find('='));
    if (http::PercentDecode(key) == name) ++n;
  });
  return n;
}

std::int64_t UnixSeconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

Refusal Unauthorized(std::string_view error) { return Refusal{401, Json{{"error", error}}}; }

// Allows 1 to 64 bytes from 0x21 to 0x7e. With no line break in it, an installation id cannot blur
// the '\n' that Check puts between account and installation in the cache key.
bool IsPrintableId(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
  });
}

// Decimal Unix seconds: digits only, at most 18 of them.
std::optional<std::int64_t> ParseTimestamp(std::string_view text) {
  // 18 digits stay below 10^18, well within 64 bits, so the parse cannot overflow, nor can the
  // subtraction of the current time in Check.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-' ||
      text.front() == '+') {
    return std::nullopt;
  }
  return v;
}

bool IsLowerHex(std::string_view text, std::size_t size) {
  return text.size() == size && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::span<const RouteGroup> RouteGroups() { return kGroups; }

// Returns a pointer into the static table, or null for a path outside all groups. An upload's blob
// path also fits "sync", but "blobs" stands earlier and takes it.
const RouteGroup* GroupOf(std::string_view path) {
  for (const auto& g : kGroups) {
    if (InGroup(path, g.prefix) && (g.holds == nullptr || g.holds(path))) return &g;
  }
  return nullptr;
}

std::optional<std::string> MalformedRequest(const http::HttpRequest& head) {
  for (const auto& [name, value] : head.headers) {
    if (HasBreakingByte(name) || HasBreakingByte(value)) {
      return std::string("malformed header: CR, LF or NUL in a header");
    }
  }
  std::string_view target = head.target;
  std::string_view raw_path = target.substr(0, target.find('?'));
  if (!raw_path.starts_with('/')) return std::string("malformed request target");
  if (HasControl(head.path)) return std::string("malformed request path");
  if (HasDotDotSegment(raw_path) || HasDotDotSegment(head.path)) {
    return std::string("path must not contain .. segments");
  }
  if (CountQueryName(head.query, "accountId") > 1) {
    return std::string("accountId given more than once");
  }
  // It is logged: a line break in it would forge log lines.
  if (auto account = http::QueryValue(head.query, "accountId"); account && HasControl(*account)) {
    return std::string("malformed accountId");
  }
  return std::nullopt;
}

// "v1.4.2-beta" gives {1, 4, 2}: a leading v and everything from the first '-' or '+' are cut. One
// to four parts are allowed; "1..2" or "1.x" gives nothing.
std::optional<std::vector<std::uint32_t>> ParseAppVersion(std::string_view text) {
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<std::uint32_t> out;
  if (text.empty()) return std::nullopt;
  bool ok = true;
  EachPart(text, '.', [&](std::string_view part) {
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || part.size() > 9 || ec != std::errc() || end != part.data() + part.size()) {
      ok = false;
    }
    out.push_back(n);
  });
  if (!ok || out.size() > 4) return std::nullopt;
  return out;
}

// Compares part by part as numbers and takes missing parts as 0: 1.9 is below 1.10, and 1.4 is not
// below 1.4.0.
bool VersionBelow(const std::vector<std::uint32_t>& v, const std::vector<std::uint32_t>& min) {
  for (std::size_t i = 0; i < std::max(v.size(), min.size()); ++i) {
    std::uint32_t a = i < v.size() ? v[i] : 0;
    std::uint32_t b = i < min.size() ? min[i] : 0;
    if (a != b) return a < b;
  }
  return false;
}

// ---- FailureLimiter ----

namespace {
std::string PairKey(std::string_view account_id, std::string_view address) {
  std::string key(account_id);
  key += '\n';
  key += address;
  return key;
}
}  // namespace

bool FailureLimiter::Locked(std::string_view account_id, std::string_view address) {
  std::lock_guard lock(mu_);
  auto it = pairs_.find(PairKey(account_id, address));
  if (it == pairs_.end()) return false;
  return clock_->Now() < it->second.locked_until;
}

// Counts one failed check in a sliding window. With a window of 60 s and a limit of 3, failures at
// 0, 50 and 61 s leave two, since the first is 61 s old at the third; one more at 70 s makes three
// and starts the lockout.
void FailureLimiter::Failed(std::string_view account_id, std::string_view address) {
  std::lock_guard lock(mu_);
  TimePoint now = clock_->Now();
  if (pairs_.size() >= options_.max_pairs) Prune(now);
  Pair& p = pairs_[PairKey(account_id, address)];
  // Failures during a lockout are not counted, so they do not lengthen it.
  if (now < p.locked_until) return;
  while (!p.failures.empty() && now - p.failures.front() >= options_.window) {
    p.failures.pop_front();
  }
  p.failures.push_back(now);
  if (static_cast<int>(p.failures.size()) >= options_.limit) {
    p.failures.clear();
    p.locked_until = now + options_.lockout;
    LOG("cloud: account {} locked out for address {} after {} failed checks", account_id, address,
        options_.limit);
  }
}

// The caller holds mu_. A pair goes when its lockout is over and its newest failure has left the
// window; such a pair would lock out no sooner than a new one.
void FailureLimiter::Prune(TimePoint now) {
  std::erase_if(pairs_, [&](const auto& entry) {
    const Pair& p = entry.second;
    return now >= p.locked_until &&
           (p.failures.empty() || now - p.failures.back() >= options_.window);
  });
}

// ---- Checker ----

std::string ServiceTime(TimePoint t) { return helpers::FormatISOTimestamp(t); }

// Gives the key that request signatures are made with: SHA-256 of the X25519 agreement between the
// service's private key and the device's public key. Empty when there is no agreement.
std::optional<std::string> Checker::SigningKey(const std::string& cache_key,
                                               const std::string& device_key) {
  {
    std::lock_guard lock(mu_);
    auto it = derived_.find(cache_key);
    // The device key is compared as well, since an installation id not yet enrolled can come with
    // a different key on another request.
    if (it != derived_.end() && it->second.device_public_key == device_key) {
      return it->second.signing_key;
    }
  }
  // Done outside the lock, so a slow agreement holds up no other request. Two threads may derive
  // the same entry at once; both get the same value and the later write changes nothing.
  auto agreed = deviceauth::X25519Agreement(key_.private_key, device_key);
  if (!agreed) return std::nullopt;
  std::string signing = deviceauth::Sha256(*agreed);
  std::lock_guard lock(mu_);
  // A bound on what callers with an API key can make the service hold.
  if (derived_.size() >= 100'000) derived_.clear();
  derived_[cache_key] = Derived{device_key, signing};
  return signing;
}

std::expected<void, Refusal> Checker::Enrol(const std::string& account_id,
                                            const std::string& installation_id,
                                            const std::string& device_key_text) {
  // Set inside the callback and read after it, because the callback's Status is kept for store
  // failures (500), while a refusal is an answer to the caller (401).
  std::optional<Refusal> refusal;
  Status st = store_.WithAccount(account_id, [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto existing, tx.FindInstallation(installation_id));
    // Another request of the same installation may have enrolled it meanwhile.
    if (existing.has_value()) {
      if (existing->revoked_at) {
        refusal = Unauthorized("installation has been revoked");
      } else if (existing->device_public_key != device_key_text) {
        refusal = Unauthorized("device key does not match this installation");
      }
      return Ok();
    }
    return tx.EnrolInstallation(installation_id, device_key_text, ServiceTime(clock_->Now()));
  });
  if (!st) {
    LOG("cloud: failed to enrol installation {} in account {}: {}", installation_id, account_id,
        st.error().message);
    return std::unexpected(Refusal{500, Json{{"error", "failed to enrol this installation"}}});
  }
  if (refusal) return std::unexpected(std::move(*refusal));
  return {};
}

Result<std::vector<std::string>> ReadStaffTokenHashes(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    return Fail(ErrnoError(fmt::format("failed to read the staff token file {}", file.string()),
                           errno));
  }
  if (!S_ISREG(st.st_mode)) return Failf("the staff token file {} is not a file", file.string());
  // Any group or other permission bit is refused: 0640 & 0077 is 0040, so that file fails.
  if ((st.st_mode & 0077) != 0) {
    return Failf("the staff token file {} must have mode 0600 (it has {:04o})", file.string(),
                 st.st_mode & 07777);
  }
  NV_ASSIGN_OR_RETURN(std::string text, ReadFile(file));
  std::vector<std::string> hashes;
  EachPart(text, '\n', [&](std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // Lines that are not 64 lower-case hex digits are passed over without an error, the empty one
    // after the last line break among them.
    if (IsLowerHex(line, 64)) hashes.emplace_back(line);
  });
  return hashes;
}

std::expected<void, Refusal> Checker::CheckStaffToken(const http::HttpRequest& request) const {
  if (staff_token_file_.empty()) return std::unexpected(Unauthorized("staff access is not set up"));
  std::string_view header = request.Header("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (!header.starts_with(kBearer) || header.size() == kBearer.size()) {
    return std::unexpected(Unauthorized("missing staff token"));
  }
  // Read again for each request, so a token added by staff-token create, or a line taken out,
  // counts without a restart.
  auto hashes = ReadStaffTokenHashes(staff_token_file_);
  if (!hashes) {
    LOG("cloud: {}", hashes.error().message);
    return std::unexpected(Refusal{500, Json{{"error", "failed to read the staff tokens"}}});
  }
  std::string given = HexEncode(deviceauth::Sha256(header.substr(kBearer.size())));
  // The comparison below stands left of || because the right side is skipped once the left is
  // true; the other way round the loop would stop comparing after a match.
  bool found = false;
  // Every hash is compared, so the time taken tells nothing of which one matched.
  for (const auto& h : *hashes) found = deviceauth::ConstantTimeEqual(given, h) || found;
  if (!found) return std::unexpected(Unauthorized("invalid staff token"));
  return {};
}

// Returns what was proven: an empty Caller for public and staff routes, the account id for an
// account key, and the installation id too for a device. Nothing is written to the store until the
// signature has been verified.
std::expected<Caller, Refusal> Checker::Check(const http::HttpRequest& request, Guard guard) {
  Caller caller;
  if (guard == Guard::kPublic) return caller;
  if (guard == Guard::kStaffToken) {
    if (auto staff = CheckStaffToken(request); !staff) return std::unexpected(staff.error());
    return caller;
  }

  auto account_id = http::QueryValue(request.query, "accountId");
  if (!account_id || account_id->empty()) return std::unexpected(Unauthorized("missing accountId"));
  auto account = store_.FindAccount(*account_id);
  if (!account) {
    LOG("cloud: failed to read account {}: {}", *account_id, account.error().message);
    return std::unexpected(Refusal{500, Json{{"error", "failed to read the account"}}});
  }
  if (!account->has_value()) return std::unexpected(Unauthorized("unknown account"));
  if (!(*account)->active) return std::unexpected(Unauthorized("account is disabled"));
  std::string_view api_key = request.Header("X-Api-Key");
  if (api_key.empty()) return std::unexpected(Unauthorized("missing X-Api-Key header"));
  if (!deviceauth::ConstantTimeEqual(HexEncode(deviceauth::Sha256(api_key)),
                                     (*account)->api_key_sha256)) {
    return std::unexpected(Unauthorized("invalid API key"));
  }
  caller.account_id = std::move(*account_id);
  if (guard == Guard::kAccountKey) return caller;

  std::string installation_id(request.Header("X-Installation-Id"));
  if (installation_id.empty()) {
    return std::unexpected(Unauthorized("missing X-Installation-Id header"));
  }
  if (!IsPrintableId(installation_id)) {
    return std::unexpected(Unauthorized("invalid X-Installation-Id header"));
  }
  std::string_view key_header = request.Header("X-Device-Public-Key");
  if (key_header.empty())
    return std::unexpected(Unauthorized("missing X-Device-Public-Key header"));
  auto device_key = security::Base64Decode(key_header, security::Padding::kPadded);
  if (!device_key || device_key->size() != deviceauth::kX25519KeySize) {
    return std::unexpected(Unauthorized("invalid X-Device-Public-Key header"));
  }
  // Kept and compared in one spelling, whatever line breaks the header's base64 held.
  std::string device_key_text = security::Base64Encode(*device_key, security::Padding::kPadded);
  auto enrolled = store_.FindInstallation(caller.account_id, installation_id);
  if (!enrolled) {
    LOG("cloud: failed to read installation {} of account {}: {}", installation_id,
        caller.account_id, enrolled.error().message);
    return std::unexpected(Refusal{500, Json{{"error", "failed to read the installation"}}});
  }
  // An unknown installation is let through for now: its signature is tested with the key it
  // brought, and it is enrolled at the end.
  if (enrolled->has_value()) {
    if ((*enrolled)->revoked_at) {
      return std::unexpected(Unauthorized("installation has been revoked"));
    }
    if ((*enrolled)->device_public_key != device_key_text) {
      return std::unexpected(Unauthorized("device key does not match this installation"));
    }
  }

  std::string_view timestamp = request.Header("X-Device-Timestamp");
  if (timestamp.empty()) return std::unexpected(Unauthorized("missing X-Device-Timestamp header"));
  auto seconds = ParseTimestamp(timestamp);
  if (!seconds) return std::unexpected(Unauthorized("invalid X-Device-Timestamp header"));
  TimePoint now = clock_->Now();
  std::int64_t skew = *seconds - UnixSeconds(now);
  // Both directions count: a clock ahead and one behind by more than kTimestampTolerance are
  // refused. The reply carries the service's time beside the difference.
  if (std::llabs(skew) > kTimestampTolerance) {
    return std::unexpected(Refusal{
        401, Json{{"error", fmt::format("device clock is off by {} seconds", std::llabs(skew))},
                  {"serverTime", ServiceTime(now)}}});
  }

  std::string_view signature = request.Header("X-Device-Signature");
  if (signature.empty()) return std::unexpected(Unauthorized("missing X-Device-Signature header"));
  auto signing_key = SigningKey(caller.account_id + '\n' + installation_id, *device_key);
  // A low-order point agrees on nothing: no station holds such a key.
  if (!signing_key) return std::unexpected(Unauthorized("invalid X-Device-Public-Key header"));
  std::string_view target = request.target;
  // A station must sign the same inputs: the raw path before '?', escapes as sent, the timestamp's
  // text and not its number, and the body byte for byte.
  std::string expected = deviceauth::CloudRequestSignature(
      *signing_key, request.method, target.substr(0, target.find('?')), caller.account_id,
      installation_id, timestamp, request.body);
  if (!IsLowerHex(signature, expected.size()) ||
      !deviceauth::ConstantTimeEqual(expected, signature)) {
    return std::unexpected(Unauthorized("invalid device signature"));
  }

  // Only now has the request shown that it holds the private key, so a request with just an API
  // key cannot bind an installation id to a key it does not own.
  if (!enrolled->has_value()) {
    if (auto enrolment = Enrol(caller.account_id, installation_id, device_key_text); !enrolment) {
      return std::unexpected(std::move(enrolment.error()));
    }
    LOG("cloud: installation {} enrolled in account {}", installation_id, caller.account_id);
  }
  caller.installation_id = std::move(installation_id);
  return caller;
}

}  // namespace norvessa::cloud
