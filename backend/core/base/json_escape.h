#pragma once

// The one escaping JSON string writer of the program, for texts whose readers expect <, >
// and & as \u003c, \u003e and \u0026 (raw log lines, audit changes). Control characters
// are escaped, U+2028 and U+2029 too; bytes that are not valid UTF-8 become \ufffd.

#include <string>
#include <string_view>

namespace norvessa {

// Appends `s` as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view s);

}  // namespace norvessa
