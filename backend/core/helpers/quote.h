#pragma once

#include <string>
#include <string_view>

namespace norvessa::helpers {

// The text in double quotes with quotes, backslashes, control characters and bytes that
// are not UTF-8 escaped, as the "%q" of our error texts prints it.
std::string Quote(std::string_view text);

}  // namespace norvessa::helpers
