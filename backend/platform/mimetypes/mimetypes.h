#pragma once

// The table from file-name extensions to content types: a small built-in table first,
// then the system's /etc/mime.types. Used for the content type of served images and of
// file parts that the relay sends.

#include <string>
#include <string_view>

namespace norvessa::platform {

// `extension` includes its dot (".png"). Looked up as written, then in lower case, so
// ".PNG" finds "image/png". Empty when neither table knows it.
std::string TypeByExtension(std::string_view extension);

}  // namespace norvessa::platform
