#include "core/validator/text_bounds.h"

#include <cctype>
#include <string>

#include "core/text/utf8.h"
#include "core/validator/validator.h"

namespace norvessa::validator {
namespace {

Status RefuseText(std::string text) {
  return Fail(MakeError(std::move(text), ErrorKind::kInvalidInput));
}

// The key's last word, lower-cased: after the last '_' or '-', or from its last capital.
std::string LastWord(std::string_view key) {
  std::size_t start = 0;
  for (std::size_t i = key.size(); i > 0; --i) {
    char c = key[i - 1];
    if (c == '_' || c == '-') {
      start = i;
      break;
    }
    if (std::isupper(static_cast<unsigned char>(c))) {
      start = i - 1;
      break;
    }
  }
  std::string word(key.substr(start));
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, 0xC2 0x80-0x9F in UTF-8);
// tab, line feed and carriage return pass in a multi-line text.
bool HasControl(std::string_view text, bool multi_line) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      if (multi_line && (b == '\t' || b == '\n' || b == '\r')) continue;
      return true;
    }
    if (b == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The rule of `key` in `rules`, if any.
const ValidationOption* RuleOf(const std::vector<ValidationOption>* rules, std::string_view key) {
  if (rules == nullptr) return nullptr;
  for (const auto& r : *rules) {
    if (r.Key == key) return &r;
  }
  return nullptr;
}

bool DeclaresMaxLength(const ValidationOption* rule) {
  if (rule == nullptr) return false;
  for (const auto& v : rule->Validators) {
    if (v.Func.target<detail::MaxLengthCheck>() != nullptr) return true;
  }
  return false;
}

Status CheckValue(std::string_view key, const Json& value, const ValidationOption* rule);

Status CheckMap(const Json& map, const std::vector<ValidationOption>* rules) {
  for (const auto& [key, value] : map.items()) {
    NV_RETURN_IF_ERROR(CheckValue(key, value, RuleOf(rules, key)));
  }
  return Ok();
}

Status CheckValue(std::string_view key, const Json& value, const ValidationOption* rule) {
  if (value.is_object()) return CheckMap(value, rule != nullptr ? &rule->Nested : nullptr);
  if (value.is_array()) {
    for (const auto& element : value) {
      // Records in a list have rules of their own only through the list's checks.
      if (element.is_object()) {
        NV_RETURN_IF_ERROR(CheckMap(element, nullptr));
      } else {
        NV_RETURN_IF_ERROR(CheckValue(key, element, rule));
      }
    }
    return Ok();
  }
  if (!value.is_string()) return Ok();
  const auto& text = value.get_ref<const std::string&>();
  TextBound bound = DefaultTextBound(key);
  if (HasControl(text, bound.multi_line)) {
    return RefuseText(fmt::format("{} must not contain control characters", key));
  }
  // A text of at most max_chars bytes has at most as many characters: no decoding.
  if (static_cast<std::int64_t>(text.size()) > bound.max_chars && !DeclaresMaxLength(rule) &&
      static_cast<std::int64_t>(text::DecodeUtf8(text).size()) > bound.max_chars) {
    return RefuseText(fmt::format("{} must be at most {} characters", key, bound.max_chars));
  }
  return Ok();
}

}  // namespace

TextBound DefaultTextBound(std::string_view key) {
  std::string word = LastWord(key);
  // "username", "surname" and "filename" are one word in lower case.
  if (word.ends_with("name") || word.ends_with("title") || word.ends_with("label")) {
    return kNameText;
  }
  if (word.ends_with("address")) return kAddressText;
  return kBodyText;
}

Status CheckTexts(const Json& body, const std::vector<ValidationOption>& rules) {
  if (!body.is_object()) return Ok();
  return CheckMap(body, &rules);
}

}  // namespace norvessa::validator
