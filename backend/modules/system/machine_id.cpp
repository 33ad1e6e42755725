/*
 * Builds a stable identifier by collecting whatever identity values the machine offers, tagging
 * each with its source, joining them in a fixed order and hashing the result. Each candidate
 * passes the same filter for permissions, placeholders and letter case before it counts. Changing
 * the order, a tag, the separator or the normalization changes the identifier of existing
 * machines.
 */
#include "modules/system/machine_id.h"

#include <openssl/sha.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/files.h"
#include "core/base/random.h"

namespace norvessa::system {
namespace fs = std::filesystem;

namespace {

// Entries must be lower case, because values are lowered before the lookup. The empty entry
// rejects files that hold nothing but white space.
constexpr std::array<std::string_view, 9> kPlaceholders = {
    "",
    "to be filled by o.e.m.",
    "default string",
    "system serial number",
    "none",
    "not specified",
    "o.e.m.",
    "00000000-0000-0000-0000-000000000000",
    "ffffffff-ffff-ffff-ffff-ffffffffffff",
};

std::string_view Trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Handles ASCII letters only and ignores the locale, so the same bytes give the same result under
// any user's settings.
std::string AsciiCase(std::string_view s, bool upper) {
  std::string out(s);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The trimmed, upper-cased value of a file that every user may read, unless it is one of
// the generic texts firmware leaves in unset fields. The mode bits decide, not whether
// this process can open the file: root could open a 0400 file a plain user cannot.
std::optional<std::string> UsableValue(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IROTH) == 0) {
    return std::nullopt;
  }
  auto content = ReadFile(path);
  if (!content) return std::nullopt;
  // A view into content, which therefore has to stay alive until the final copy is made.
  std::string_view value = Trim(*content);
  std::string lower = AsciiCase(value, false);
  if (std::find(kPlaceholders.begin(), kPlaceholders.end(), lower) != kPlaceholders.end()) {
    return std::nullopt;
  }
  return AsciiCase(value, true);
}

// Joining an absolute path with / would discard root, so the leading slash is dropped first:
// /tmp/t and /etc/machine-id give /tmp/t/etc/machine-id.
fs::path Under(const fs::path& root, std::string_view absolute) {
  return root / fs::path(absolute).relative_path();
}

}  // namespace

Result<std::string> GetMachineIDFrom(const fs::path& root) {
  std::vector<std::string> parts;
  std::optional<std::string> machine = UsableValue(Under(root, "/etc/machine-id"));
  // Only a fallback: the two files are never both hashed, so an extra D-Bus copy does not alter
  // the identifier.
  if (!machine) machine = UsableValue(Under(root, "/var/lib/dbus/machine-id"));
  if (machine) parts.push_back("MACHINEID:" + *machine);
  struct Source {
    std::string_view prefix;
    std::string_view path;
  };
  constexpr Source kDmi[] = {
      {"SYSUUID:", "/sys/class/dmi/id/product_uuid"},
      {"BOARD:", "/sys/class/dmi/id/board_serial"},
      {"BIOS:", "/sys/class/dmi/id/product_serial"},
  };
  for (const auto& src : kDmi) {
    if (auto v = UsableValue(Under(root, src.path))) parts.push_back(std::string(src.prefix) + *v);
  }
  if (parts.empty()) return Fail(MakeError(std::string(kNoMachineIdText), ErrorKind::kNotFound));

  std::string joined;
  // For example, a machine id ab12 and a board serial x9 give "MACHINEID:AB12|BOARD:X9".
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined.push_back('|');
    joined += parts[i];
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  // Half of the 32-byte digest is kept: 16 bytes make 32 hex digits, cut below into 8, 4, 4, 4 and
  // 12.
  std::string hex = HexEncode(std::string_view(reinterpret_cast<const char*>(digest), 16));
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                     hex.substr(16, 4), hex.substr(20, 12));
}

Result<std::string> GetMachineID() { return GetMachineIDFrom("/"); }

}  // namespace norvessa::system
