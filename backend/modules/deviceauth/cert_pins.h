#pragma once

// The certificate record of a station: for each clinic server address it has paired
// with, the SHA-256 of the certificate (DER) that server showed during the pairing that
// completed. Every later connection to that address (relay, image fetch, WebSocket
// client, re-pairing) must meet exactly that certificate; an address with no record is
// refused, except by pairing itself. Kept in one small file of the data folder, so it
// outlives restarts; one object per process, shared by everyone who connects.
//
//   auto pins = deviceauth::CertPins::Open(deviceauth::CertPins::PathIn(data_dir));
//   (*pins)->Record("192.168.1.20:14678", certificate_der);
//   std::optional<std::string> sha256_hex = (*pins)->Lookup("192.168.1.20:14678");

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace norvessa::deviceauth {

inline constexpr std::string_view kCertPinsFileName = "server_certificates.json";

class CertPins {
 public:
  // Reads the record at `path`; a missing file is an empty record, an unreadable or
  // malformed one an error (the record is never silently forgotten).
  static Result<std::shared_ptr<CertPins>> Open(std::filesystem::path path);
  static std::filesystem::path PathIn(const std::filesystem::path& data_dir) {
    return data_dir / kCertPinsFileName;
  }

  // Records, or replaces, the certificate of `address` ("host:port"; "host" alone means
  // port 443; host letter case does not matter). The file is written before the record
  // changes in memory, so a failed write changes nothing.
  Status Record(std::string_view address, std::string_view certificate_der);

  // Lower-case hex SHA-256 of the recorded certificate's DER; empty when none.
  std::optional<std::string> Lookup(std::string_view address) const;

 private:
  explicit CertPins(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> digests_;  // address -> sha256 hex
};

}  // namespace norvessa::deviceauth
