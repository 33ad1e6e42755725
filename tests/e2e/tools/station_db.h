#pragma once

// The database of a stopped station, opened as the program opens it: the profile is the
// one HOME and XDG_DATA_HOME name, the key is read from it as the program reads it.

#include <filesystem>
#include <memory>
#include <utility>

#include "core/database/open.h"
#include "core/database/pool.h"
#include "core/database/vfs/vfs.h"

namespace norvessa::e2e {

struct StationDatabase {
  std::filesystem::path path;
  std::unique_ptr<database::Pool> pool;
};

inline Result<StationDatabase> OpenStationDatabase() {
  NV_ASSIGN_OR_RETURN(auto path, database::GetDBPath());
  NV_ASSIGN_OR_RETURN(auto uri, database::EncryptedFileURI(path, database::kMainPoolParameters));
  NV_RETURN_IF_ERROR(database::vfs::RegisterAdiantumVfs());
  database::PoolOptions options;
  options.open_string = std::move(uri);
  options.extra_pragmas = database::MainPoolPragmas();
  NV_ASSIGN_OR_RETURN(auto pool, database::Pool::Open(std::move(options)));
  return StationDatabase{std::move(path), std::move(pool)};
}

}  // namespace norvessa::e2e
