/*
 * Publishes signed packages into the data folder and serves them to stations over two routes.
 * Publishing checks the signature and the contents, copies the file under its SHA-256 digest, then
 * records the release in the store. The announcement route picks one release for a platform and
 * arch and answers with a download URL built from the digest, and the download route turns that
 * digest back into the same file name. The digest is therefore the one key shared by the store
 * record, the file on disk and the URL.
 */
#include "cloud/releases.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "cloud/guard.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/http/query.h"
#include "modules/update/package.h"

namespace norvessa::cloud {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLatestPath = "/v1/clinics/updates/latest";
// The URL in an announcement is kPackagesPrefix plus the digest, so the prefix must stay equal to
// this pattern up to ":sha256"; otherwise announced downloads would miss the route.
constexpr std::string_view kPackagePath = "/v1/updates/packages/:sha256";
constexpr std::string_view kPackagesPrefix = "/v1/updates/packages/";

// Only 64 characters of 0-9 and a-f pass, so the text holds no slash or dot when PackageFile joins
// it to a folder path. A digest in capitals is refused, which leaves each package one spelling.
bool IsLowerHexDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Both PublishRelease and the download route get the name here, so a package is looked for exactly
// where it was stored.
fs::path PackageFile(const fs::path& data_dir, std::string_view sha256) {
  return data_dir / kPackagesFolder / (std::string(sha256) + ".zip");
}

// Copies through one buffer into a temporary name in the packages folder, then renames.
Status CopyWhole(const fs::path& from, const fs::path& to) {
  NV_RETURN_IF_ERROR(EnsureDir(to.parent_path(), 0700));
  // The temporary name sits beside the target, so the later rename stays within one file system,
  // and the random suffix keeps two copies of one package from writing to the same file.
  const fs::path tmp = to.string() + ".tmp-" + RandomHex(6);
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return Failf("failed to copy the package: {}", ec.message());
  }
  // copy_file leaves no descriptor to flush, so the copy is opened again for fsync. This comes
  // before the rename: after a crash the final name must not stand for contents that never reached
  // the disk.
  int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) {
    fs::remove(tmp, ec);
    return Failf("failed to write the package");
  }
  fs::rename(tmp, to, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return Failf("failed to store the package: {}", ec.message());
  }
  // The rename is a change to the folder, so the folder is flushed too before the copy counts as
  // stored.
  return FsyncDir(to.parent_path());
}

std::string Today(TimePoint now) { return ServiceTime(now).substr(0, 10); }

// Version, platform, arch, digest and size go out as they were stored, because the signature sent
// with them covers those values. Empty notes and a false mandatory flag are left out of the
// object.
Json Announcement(const Release& r, std::string_view host) {
  Json info = Json::object();
  info["version"] = r.version;
  info["releaseDate"] = r.release_date;
  if (!r.notes.empty()) info["releaseNotes"] = r.notes;
  info["downloadUrl"] = fmt::format("https://{}{}{}", host, kPackagesPrefix, r.sha256);
  info["checksum"] = r.sha256;
  info["size"] = r.size;
  if (r.mandatory) info["isMandatory"] = true;
  info["platform"] = r.platform;
  info["arch"] = r.arch;
  info["signature"] = r.signature;
  return info;
}

void StoreFailed(http::Context& c, const Error& e) {
  LOG("cloud: failed to read the releases: {}", e.message);
  c.JSON(500, Json{{"error", "failed to read the releases"}});
}

}  // namespace

Result<Release> PublishRelease(Store& store, const fs::path& data_dir,
                               const PublishRequest& request, TimePoint now) {
  if (request.public_key.empty()) return Failf("--update-public-key is required");
  if (!update::ParseVersion(request.version)) {
    return Failf("invalid version \"{}\": expected dot-separated numbers", request.version);
  }
  // Digest and size are measured from the file itself, so a signature made for another package
  // fails in VerifyRelease even when the version, platform and arch agree.
  NV_ASSIGN_OR_RETURN(update::FileDigest digest, update::DigestFile(request.package));
  update::ReleaseFields fields{request.version, request.platform, request.arch, digest.sha256,
                               digest.size};
  if (!update::VerifyRelease(request.public_key, fields, request.signature)) {
    return Failf(
        "the release signature does not verify under the update public key (version, platform, "
        "arch and the package's digest and size are what it must cover)");
  }
  NV_RETURN_IF_ERROR(update::CheckPackage(request.package, fields));
  // The lookup is by digest: the same bytes are refused a second time under any version, while a
  // different package with an already published version goes through.
  NV_ASSIGN_OR_RETURN(auto existing, store.FindRelease(digest.sha256));
  if (existing) return Failf("this package is already published as version {}", existing->version);

  Release release;
  release.version = request.version;
  release.platform = request.platform;
  release.arch = request.arch;
  release.sha256 = digest.sha256;
  release.size = digest.size;
  release.signature = request.signature;
  release.notes = request.notes;
  release.release_date = request.release_date.empty() ? Today(now) : request.release_date;
  release.mandatory = request.mandatory;
  release.published_at = ServiceTime(now);
  const fs::path stored = PackageFile(data_dir, digest.sha256);
  // The file is stored before its record, so a release is not announced before its package is in
  // place. If the record fails, the file is removed again.
  NV_RETURN_IF_ERROR(CopyWhole(request.package, stored));
  if (Status put = store.PutRelease(release); !put) {
    std::error_code ec;
    fs::remove(stored, ec);
    return Fail(put.error());
  }
  return release;
}

void MountReleaseRoutes(http::Router& router, Store& store, fs::path data_dir) {
  router.Handle("GET", kLatestPath, {[&store](http::Context& c) {
                  const std::string& query = c.request().query;
                  std::string platform = http::QueryValueOr(query, "platform", "");
                  std::string arch = http::QueryValueOr(query, "arch", "");
                  if (platform.empty()) return c.JSON(400, Json{{"error", "platform is required"}});
                  if (arch.empty()) return c.JSON(400, Json{{"error", "arch is required"}});
                  auto releases = store.ListReleases(platform, arch);
                  if (!releases) return StoreFailed(c, releases.error());
                  // The newest version; of two with one version, the later publication.
                  const Release* newest = nullptr;
                  for (const Release& r : *releases) {
                    if (newest == nullptr) {
                      newest = &r;
                      continue;
                    }
                    // Versions are compared as versions, not as text: as text "1.10.0" would sort
                    // below "1.9.0". For equal versions the later published_at text wins.
                    int order = update::CompareVersions(r.version, newest->version);
                    if (order > 0 || (order == 0 && r.published_at > newest->published_at)) {
                      newest = &r;
                    }
                  }
                  if (newest == nullptr) return c.Status(204);
                  // The download URL is absolute and takes its host from the request, so without a
                  // Host header there is nothing to build it from.
                  std::string host(c.request().Header("Host"));
                  if (host.empty()) return c.JSON(400, Json{{"error", "missing Host header"}});
                  c.JSON(200, Announcement(*newest, host));
                }});
  router.Handle("GET", kPackagePath, {[&store, data_dir](http::Context& c) {
                  std::string sha256(c.Param("sha256"));
                  auto not_found = [&] { c.JSON(404, Json{{"error", "package not found"}}); };
                  if (!IsLowerHexDigest(sha256)) return not_found();
                  // The record is asked for before the disk is read: a file in the folder that has
                  // no release record is answered with 404 like an unknown digest.
                  auto release = store.FindRelease(sha256);
                  if (!release) return StoreFailed(c, release.error());
                  if (!*release) return not_found();
                  auto bytes = ReadFile(PackageFile(data_dir, sha256));
                  if (!bytes) {
                    LOG("cloud: failed to read the package {}: {}", sha256,
                        bytes.error().message);
                    return c.JSON(500, Json{{"error", "failed to read the package"}});
                  }
                  auto& res = c.response();
                  res.status = 200;
                  res.SetHeader("Content-Type", "application/zip");
                  res.body = std::move(*bytes);
                  res.written = true;
                }});
}

}  // namespace norvessa::cloud
