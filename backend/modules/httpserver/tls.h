#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"

namespace norvessa::httpserver {

struct CertPaths {
  std::filesystem::path cert;
  std::filesystem::path key;
};

inline constexpr std::string_view kClinicServerCertName = "Norvessa Local Server";

// The server's self-signed pair in `folder`: reused unchanged when both files exist,
// else a new ECDSA P-256 key and ten-year certificate named `common_name` for "localhost",
// 127.0.0.1 and `lan_ip` (when it is an IP address other than loopback).
Result<CertPaths> EnsureServerCert(const std::filesystem::path& folder, const std::string& lan_ip,
                                   std::string_view common_name = kClinicServerCertName);

// The DER bytes of the (first) certificate in a PEM file: what a client is shown.
Result<std::string> CertificateDER(const std::filesystem::path& pem_file);

}  // namespace norvessa::httpserver
