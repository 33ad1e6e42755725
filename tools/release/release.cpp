// norvessa-release keygen --out KEY
//   Writes a new Ed25519 private key (PEM, mode 0600) and prints its public key, the value
//   of NORVESSA_UPDATE_PUBLIC_KEY for the builds that must accept its releases.
// norvessa-release package --executable FILE --key KEY --out PACKAGE
//                  [--version V] [--platform P] [--arch A]
//   Packages the release build's executable (the version defaults to the project's, the
//   platform and arch to this machine's), signs it and prints the fields that
//   `norvessa-cloud release publish` takes, the signature among them.

#include <cstdio>
#include <map>
#include <string>

#include "core/base/files.h"
#include "modules/update/package.h"
#include "project_config.h"

namespace {

using namespace norvessa;

constexpr const char* kUsage = R"(usage:
  norvessa-release keygen --out KEY
  norvessa-release package --executable FILE --key KEY --out PACKAGE [--version V]
                   [--platform P] [--arch A]
)";

std::string ProjectVersion() {
  auto text = project_config::Find("project.json");
  if (!text) return {};
  Json config = Json::parse(*text, nullptr, false);
  return config.is_object() ? config.value("version", std::string()) : std::string();
}

Status Keygen(const std::map<std::string, std::string>& flags) {
  auto out = flags.find("--out");
  if (out == flags.end()) return Failf("--out is required");
  if (std::filesystem::exists(out->second)) {
    return Failf("{} exists; a signing key is never overwritten", out->second);
  }
  NV_ASSIGN_OR_RETURN(update::KeyPair pair, update::GenerateKeyPair());
  NV_ASSIGN_OR_RETURN(bool made, CreateFileOnce(out->second, pair.private_pem, 0600));
  if (!made) return Failf("{} exists; a signing key is never overwritten", out->second);
  std::printf("public key: %s\n", pair.public_key.c_str());
  return Ok();
}

Status Package(const std::map<std::string, std::string>& flags) {
  auto get = [&](const std::string& name, std::string fallback = {}) {
    auto it = flags.find(name);
    return it == flags.end() ? fallback : it->second;
  };
  const std::string exe = get("--executable"), key_file = get("--key"), out = get("--out");
  if (exe.empty() || key_file.empty() || out.empty()) {
    return Failf("--executable, --key and --out are required");
  }
  update::ReleaseFields fields;
  fields.version = get("--version", ProjectVersion());
  fields.platform = get("--platform", std::string(update::ThisPlatform()));
  fields.arch = get("--arch", std::string(update::ThisArch()));
  if (!update::ParseVersion(fields.version)) {
    return Failf("invalid version \"{}\": expected dot-separated numbers", fields.version);
  }
  NV_ASSIGN_OR_RETURN(std::string key, ReadFile(key_file));
  NV_RETURN_IF_ERROR(
      update::WritePackage(exe, fields.version, fields.platform, fields.arch, out));
  NV_ASSIGN_OR_RETURN(update::FileDigest digest, update::DigestFile(out));
  fields.sha256 = digest.sha256;
  fields.size = digest.size;
  NV_ASSIGN_OR_RETURN(std::string signature, update::SignRelease(key, fields));
  NV_RETURN_IF_ERROR(update::CheckPackage(out, fields));
  std::printf("version: %s\nplatform: %s\narch: %s\nsha256: %s\nsize: %lld\nsignature: %s\n",
              fields.version.c_str(), fields.platform.c_str(), fields.arch.c_str(),
              fields.sha256.c_str(), static_cast<long long>(fields.size), signature.c_str());
  return Ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = argv[1];
  std::map<std::string, std::string> flags;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (!a.starts_with("--") || i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    flags[a] = argv[++i];
  }
  Status st = command == "keygen"    ? Keygen(flags)
              : command == "package" ? Package(flags)
                                     : Failf("unknown command {}", command);
  if (!st) {
    std::fprintf(stderr, "norvessa-release: %s\n", st.error().message.c_str());
    return 1;
  }
  return 0;
}
