#pragma once

#include <string_view>

namespace norvessa::embed {

// A file compiled into the executable (SQL, catalogues, configuration, the interface).
struct Resource {
  std::string_view name;  // path relative to the embedding root, "/"-separated
  std::string_view data;  // the bytes; a NUL follows them in memory
};

}  // namespace norvessa::embed
