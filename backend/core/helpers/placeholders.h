#pragma once

// The check of a document template's body for bracketed keys that look like placeholders
// but are not among the known ones (a typo would stay in the printed document).

#include <string>
#include <string_view>
#include <vector>

namespace norvessa::helpers {

// The unrecognised tokens ("[" + ASCII letters, digits or underscores + "]"), each with its
// brackets, in the order of first appearance and each once; empty when there is none.
// Bracketed prose ([voir], [Note]) is left alone.
std::vector<std::string> FindUnrecognizedPlaceholders(std::string_view body);

}  // namespace norvessa::helpers
