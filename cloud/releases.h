#pragma once

// Update releases: publishing a signed package (the operator's command, on the data folder)
// and the two routes the stations meet, the announcement of the newest release and the
// package download. The service checks a release under the public key the stations are
// built with and holds no signing key: it can announce only what was signed offline.

#include <filesystem>
#include <memory>
#include <string>

#include "cloud/store.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/http/http.h"

namespace norvessa::cloud {

inline constexpr std::string_view kPackagesFolder = "packages";

struct PublishRequest {
  std::filesystem::path package;
  std::string version;
  std::string platform;
  std::string arch;
  std::string signature;   // standard padded base64
  std::string public_key;  // the release key the stations are built with
  std::string notes;
  std::string release_date;  // empty: today (UTC)
  bool mandatory = false;
};

// Checks the package (its signature under `public_key`, then its contents against the
// signed fields), copies it whole into the data folder under its digest and records the
// release. A refusal stores nothing.
Result<Release> PublishRelease(Store& store, const std::filesystem::path& data_dir,
                               const PublishRequest& request, TimePoint now);

void MountReleaseRoutes(http::Router& router, Store& store, std::filesystem::path data_dir);

}  // namespace norvessa::cloud
