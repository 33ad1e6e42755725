#pragma once

// File primitives every module writes through. Settings, secrets, key files, catalogs and
// state files must survive a crash mid-write, so they are never rewritten in place.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace norvessa {

// Writes `data` to `path` atomically: a temporary file in the same folder created with
// its final `mode`, fsync, rename over `path`, fsync of the folder. Readers see the old
// content or the new, never a mix; a crash leaves at most a stray temporary file.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data, mode_t mode);

// Flushes a folder's entries to disk, so a rename or a new file in it survives a crash.
Status FsyncDir(const std::filesystem::path& dir);
// Flushes a file's content to disk; a link at `file` is not followed.
Status FsyncFile(const std::filesystem::path& file);

// Creates `path` with `data` only when no file of that name exists, race-free: the
// temporary file is link()ed onto the final name. Returns true when this call created the
// file, false when it already existed (the caller then reads and uses the existing one).
Result<bool> CreateFileOnce(const std::filesystem::path& path, std::string_view data, mode_t mode);

// The whole content of a file. A missing file gives an error of kind kNotFound.
Result<std::string> ReadFile(const std::filesystem::path& path);

// Creates the folder and its missing parents; the folder itself gets `mode` when this call
// creates it (parents get 0700 too, since they are the program's own).
Status EnsureDir(const std::filesystem::path& dir, mode_t mode = 0700);

// A new private temporary folder (mode 0700) under the system's temporary directory,
// named "<prefix>-XXXXXX".
Result<std::filesystem::path> MakePrivateTempDir(std::string_view prefix);

// The system's temporary directory ($TMPDIR, else /tmp).
std::filesystem::path SystemTempDir();

}  // namespace norvessa
