#pragma once

// Keys of the settings a practitioner owns in `configurations` (the prescription layout,
// document and laboratory print settings): the prefix and the practitioner's UUID trimmed
// and lower-cased, so that " ABC..." and "abc..." name one row on every read and write.

#include <string>
#include <string_view>

namespace norvessa::helpers {

// The UUID as keys hold it: surrounding white space removed, ASCII letters lower-cased.
inline std::string NormalizeKeyUUID(std::string_view uuid) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!uuid.empty() && is_space(uuid.front())) uuid.remove_prefix(1);
  while (!uuid.empty() && is_space(uuid.back())) uuid.remove_suffix(1);
  std::string out(uuid);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "prescription_template:" and the like, followed by the normalised UUID.
inline std::string PractitionerConfigurationKey(std::string_view prefix,
                                                std::string_view practitioner_uuid) {
  return std::string(prefix) + NormalizeKeyUUID(practitioner_uuid);
}

}  // namespace norvessa::helpers
