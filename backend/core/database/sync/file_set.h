#pragma once

// A read-only set of named files, as the schema runner reads its embedded SQL: the entries
// of the set's root folder, and the text of a file by name.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/embed.h"
#include "core/base/error.h"

namespace norvessa::database::sync {

struct DirEntry {
  std::string name;
  bool is_dir = false;
};

class FileSet {
 public:
  virtual ~FileSet() = default;
  // The entries of the root folder, in no particular order.
  virtual Result<std::vector<DirEntry>> ReadDir() const = 0;
  virtual Result<std::string> ReadFile(std::string_view name) const = 0;
};

// Files given as path -> content; a path with a "/" makes a folder entry at the root.
class MapFileSet final : public FileSet {
 public:
  MapFileSet() = default;
  explicit MapFileSet(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  Result<std::vector<DirEntry>> ReadDir() const override;
  Result<std::string> ReadFile(std::string_view name) const override;

 private:
  std::map<std::string, std::string> files_;
};

// The embedded resources below `folder` (such as "tables"), as a set whose root is that
// folder.
class EmbeddedFileSet final : public FileSet {
 public:
  EmbeddedFileSet(std::span<const embed::Resource> resources, std::string folder);
  Result<std::vector<DirEntry>> ReadDir() const override { return set_.ReadDir(); }
  Result<std::string> ReadFile(std::string_view name) const override { return set_.ReadFile(name); }

 private:
  MapFileSet set_;
};

}  // namespace norvessa::database::sync
