#include "platform/opener/gio_opener.h"

#include <fmt/format.h>
#include <gio/gio.h>

namespace norvessa::platform {
namespace {

Error GioError(const std::filesystem::path& path, GError* err) {
  Error e = MakeError(fmt::format("failed to open {} with the default application: {}",
                                  path.string(), err != nullptr ? err->message : "unknown error"));
  if (err != nullptr) g_error_free(err);
  return e;
}

}  // namespace

Status GioOpener::Open(const std::filesystem::path& path) {
  GError* err = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
  if (uri == nullptr) return Fail(GioError(path, err));
  gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &err);
  g_free(uri);
  if (!launched) return Fail(GioError(path, err));
  return Ok();
}

std::shared_ptr<Opener> SystemOpener() {
  static const auto opener = std::make_shared<GioOpener>();
  return opener;
}

}  // namespace norvessa::platform
