/*
 * Judges a name by its characters alone, without looking at the file system.
 */
#include "core/helpers/image_names.h"

namespace norvessa::helpers {

bool IsSafeImageFilename(std::string_view name) {
  if (name.empty() || name == ".") return false;
  if (name.find("..") != std::string_view::npos) return false;
  // The length 3 keeps the NUL in the searched set.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace norvessa::helpers
