/*
 * Converts stored JSON text to a value and back; text that is missing, empty, malformed or null
 * gives no value instead of a parse exception.
 */
#include "modules/sync/wire/patients.h"

namespace norvessa::sync::wire {

std::optional<Json> EmbeddedJson(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  Json value = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || value.is_null()) return std::nullopt;
  return value;
}

std::optional<std::string> JsonText(const std::optional<Json>& value) {
  if (!value || value->is_null()) return std::nullopt;
  // The text "" in quotes parses to an empty string, which EmbeddedJson returns but this function
  // turns into no text.
  if (value->is_string() && value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->dump();
}

}  // namespace norvessa::sync::wire
