/*
 * Serves named files from memory: lookups go to a path-to-text map, and the embedded variant fills
 * such a map once, at construction.
 */
#include "core/database/sync/file_set.h"

#include <set>

namespace norvessa::database::sync {

Result<std::vector<DirEntry>> MapFileSet::ReadDir() const {
  std::vector<DirEntry> out;
  std::set<std::string> dirs;
  for (const auto& [path, content] : files_) {
    auto slash = path.find('/');
    // A nested path yields its first component, and the insert into dirs lets it through once:
    // old/a.sql and old/b.sql give one entry, old.
    if (slash == std::string::npos) {
      out.push_back({path, false});
    } else if (dirs.insert(path.substr(0, slash)).second) {
      out.push_back({path.substr(0, slash), true});
    }
  }
  return out;
}

Result<std::string> MapFileSet::ReadFile(std::string_view name) const {
  auto it = files_.find(std::string(name));
  if (it == files_.end()) {
    return Fail(MakeError(fmt::format("open {}: file does not exist", name), ErrorKind::kNotFound));
  }
  return it->second;
}

EmbeddedFileSet::EmbeddedFileSet(std::span<const embed::Resource> resources, std::string folder) {
  std::map<std::string, std::string> files;
  // The slash keeps folder "tables" from matching "tables_old/x.sql"; an empty folder takes every
  // resource under its full name.
  std::string prefix = folder.empty() ? std::string() : folder + "/";
  for (const auto& r : resources) {
    if (!r.name.starts_with(prefix)) continue;
    files.emplace(std::string(r.name.substr(prefix.size())), std::string(r.data));
  }
  set_ = MapFileSet(std::move(files));
}

}  // namespace norvessa::database::sync
