#pragma once

// A column whose text is itself JSON travels as the JSON value it holds, not as a quoted
// text, and is stored back as the received value written compactly.

#include <optional>
#include <string>

#include "core/base/json_record.h"

namespace norvessa::sync::wire {

// A JSON-bearing column as its JSON value member: absent when the text is NULL, empty or not
// JSON (a value that would not read back is not sent in its place).
std::optional<Json> JsonValueOfText(const std::optional<std::string>& text);
// The member back as the column's text: the value written compactly, NULL when absent.
std::optional<std::string> TextOfJsonValue(const std::optional<Json>& value);

}  // namespace norvessa::sync::wire
