#pragma once

// What every request to the service passes before a route sees it: the shape checks (400),
// the failure lockout (429), the version gate (426), the body limit (413) of its route
// group, and the group's guard (401): the account and its API key, and for signed requests
// the installation, its enrolled device key, the timestamp's freshness and the signature.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cloud/keys.h"
#include "cloud/store.h"
#include "core/base/clock.h"
#include "core/base/json_record.h"
#include "core/http/http.h"

namespace norvessa::cloud {

enum class Guard {
  kPublic,      // no account (a signed package names itself by its digest)
  kAccountKey,  // the account and its API key
  kDevice,      // and the installation's signature
  kStaffToken,  // support's staff: a bearer token of the service's staff token file
};

// One fixed registry: every path the service serves lies in one group, or is not served.
struct RouteGroup {
  std::string_view name;
  // The group's paths: `prefix` and what lies below it, of which `holds` (when set) takes
  // only some (the restore reads live among the sync paths).
  std::string_view prefix;
  bool (*holds)(std::string_view path);
  Guard guard;
  std::uint64_t body_limit;
  bool version_gate;  // a station too old for it gets 426
};
std::span<const RouteGroup> RouteGroups();
// The group of a (decoded) path: the first of the registry that holds it; null when none.
const RouteGroup* GroupOf(std::string_view path);
// The limit of a path outside every group, where nothing is served.
inline constexpr std::uint64_t kUngroupedBodyLimit = 64 * 1024;

// Why the request cannot be read as sent (a header with CR, LF or NUL, two `accountId`
// values, a `..` segment), or empty when it can. Nothing else is looked at first.
std::optional<std::string> MalformedRequest(const http::HttpRequest& head);

// The numbers of a version text ("1.0.17", "v1.2", "1.3.0-beta"), or absent when it is
// not one. Missing trailing numbers count as 0 when two versions are compared.
std::optional<std::vector<std::uint32_t>> ParseAppVersion(std::string_view text);
bool VersionBelow(const std::vector<std::uint32_t>& v, const std::vector<std::uint32_t>& min);

// Failed checks per account and client address: `limit` failures within `window` lock the
// pair out for `lockout`. Per account, so one station's wrong key behind a clinic's shared
// address cannot lock out another clinic. In memory only; a restart clears it.
class FailureLimiter {
 public:
  struct Options {
    int limit = 10;
    std::chrono::seconds window{60};
    std::chrono::seconds lockout{300};
    std::size_t max_pairs = 100'000;  // beyond it, pairs with nothing recent are dropped
  };
  explicit FailureLimiter(std::shared_ptr<const Clock> clock) : FailureLimiter(clock, Options{}) {}
  FailureLimiter(std::shared_ptr<const Clock> clock, Options options)
      : clock_(std::move(clock)), options_(options) {}

  bool Locked(std::string_view account_id, std::string_view address);
  void Failed(std::string_view account_id, std::string_view address);

 private:
  struct Pair {
    std::deque<TimePoint> failures;
    TimePoint locked_until{};
  };
  void Prune(TimePoint now);

  std::shared_ptr<const Clock> clock_;
  Options options_;
  std::mutex mu_;
  // Under account id, a line feed and address (neither can hold a line feed).
  std::unordered_map<std::string, Pair> pairs_;
};

// Who a request that passed its guard comes from.
struct Caller {
  std::string account_id;
  std::string installation_id;  // empty below the device guard
};

struct Refusal {
  int status = 401;
  Json body;  // {"error": ...} and what goes with it
};

inline constexpr std::int64_t kTimestampTolerance = 900;  // seconds, either way

class Checker {
 public:
  Checker(Store& store, ServiceKey key, std::shared_ptr<const Clock> clock)
      : store_(store), key_(std::move(key)), clock_(std::move(clock)) {}

  // The guard's checks, in order; the first failure is the answer. An installation seen
  // for the first time is enrolled only once every check has passed.
  std::expected<Caller, Refusal> Check(const http::HttpRequest& request, Guard guard);

  // The file of the staff tokens' hashes, read on every staff request so a token made while
  // the service runs is taken at once; empty: the staff side is closed.
  void SetStaffTokenFile(std::filesystem::path file) { staff_token_file_ = std::move(file); }

 private:
  struct Derived {
    std::string device_public_key;  // raw
    std::string signing_key;
  };
  // The signing key shared with the device, derived once per installation and key.
  std::optional<std::string> SigningKey(const std::string& cache_key,
                                        const std::string& device_key);
  std::expected<void, Refusal> Enrol(const std::string& account_id,
                                     const std::string& installation_id,
                                     const std::string& device_key_text);

  std::expected<void, Refusal> CheckStaffToken(const http::HttpRequest& request) const;

  Store& store_;
  ServiceKey key_;
  std::shared_ptr<const Clock> clock_;
  std::filesystem::path staff_token_file_;
  std::mutex mu_;
  std::unordered_map<std::string, Derived> derived_;
};

// The staff token file: one lower-case hex SHA-256 per line, private to its owner (no group
// or other permission bits), so that no other user of the machine learns who may answer.
// The hashes the file holds, or why it cannot be used.
Result<std::vector<std::string>> ReadStaffTokenHashes(const std::filesystem::path& file);

// The service's clock text of an instant, as the rest of the sync protocol writes times.
std::string ServiceTime(TimePoint t);

}  // namespace norvessa::cloud
