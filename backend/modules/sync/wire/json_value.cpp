#include "modules/sync/wire/json_value.h"

#include "modules/sync/wire/batch.h"

namespace norvessa::sync::wire {
namespace {

// A value sits five levels down in a batch answer; deeper ones would fail the whole batch.
constexpr int kMaxValueNesting = kMaxNesting - 8;

}  // namespace

std::optional<Json> JsonValueOfText(const std::optional<std::string>& text) {
  if (!text || text->empty() || !NestsWithin(*text, kMaxValueNesting)) return std::nullopt;
  Json value = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> TextOfJsonValue(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  return value->dump();
}

}  // namespace norvessa::sync::wire
