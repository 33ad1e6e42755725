#include "platform/printing/printing.h"

namespace norvessa::platform {

std::string StripUserInfo(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return std::string(uri);
  const auto authority_begin = scheme_end + 3;
  auto authority_end = uri.find_first_of("/?#", authority_begin);
  if (authority_end == std::string_view::npos) authority_end = uri.size();
  // The last "@" ends the user-info: a password may itself hold an unescaped "@".
  const auto at = uri.substr(authority_begin, authority_end - authority_begin).rfind('@');
  if (at == std::string_view::npos) return std::string(uri);
  std::string out(uri.substr(0, authority_begin));
  out.append(uri.substr(authority_begin + at + 1));
  return out;
}

bool IsOffline(const PrintDestination& destination) {
  if (destination.state == "5") return true;
  std::string_view reasons = destination.state_reasons;
  while (!reasons.empty()) {
    const auto comma = reasons.find(',');
    std::string_view keyword = reasons.substr(0, comma);
    reasons = comma == std::string_view::npos ? std::string_view() : reasons.substr(comma + 1);
    while (!keyword.empty() && keyword.front() == ' ') keyword.remove_prefix(1);
    while (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
    // "offline" with or without its "-report", "-warning" or "-error" severity.
    if (keyword == "offline" || keyword.starts_with("offline-")) return true;
  }
  return false;
}

std::vector<PrinterEntry> ToPrinterEntries(const PrintDestinations& list) {
  std::vector<PrinterEntry> out;
  out.reserve(list.destinations.size());
  for (const auto& destination : list.destinations) {
    PrinterEntry entry;
    entry.name = destination.name;
    entry.port = StripUserInfo(destination.device_uri);
    entry.is_online = !IsOffline(destination);
    entry.is_default = !list.default_name.empty() && destination.name == list.default_name;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace norvessa::platform
