#pragma once

// Where a cloud restore keeps what it fetched until it applies it: a database of its own in
// the data folder, restore-fetch-<uuid>.db, written through the encrypting layer under a key
// drawn for the run and forgotten with it, so the clinic's records never lie on disk in the
// clear and a run holds one page in memory, not the whole clinic. The file goes when the
// staging closes; one a crashed run left behind is swept by the next.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/pool.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::sync {

inline constexpr std::string_view kStagingPrefix = "restore-fetch-";
inline constexpr std::string_view kStagingSuffix = ".db";

// Removes every staging file (with its journal) in `data_dir`.
void SweepRestoreStaging(const std::filesystem::path& data_dir);

class RestoreStaging {
 public:
  // A new staging file in `data_dir`.
  static Result<std::unique_ptr<RestoreStaging>> Open(const std::filesystem::path& data_dir);
  // Closes the database and removes its file.
  ~RestoreStaging();
  RestoreStaging(const RestoreStaging&) = delete;
  RestoreStaging& operator=(const RestoreStaging&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // One kind's pages go in one write transaction: Begin, Put for each page, End.
  Status Begin(const wire::Kind& kind);
  // A later copy of an id replaces the earlier one and takes its place at the end of the
  // kind's order.
  Status Put(const std::vector<Json>& rows);
  Status End();

  // The kind's rows in the order received, one at a time, a few hundred read at once; an
  // error of `each` ends the walk with it.
  using RowVisitor = std::function<Status(std::string_view id, const Json& row)>;
  Status Each(const wire::Kind& kind, const RowVisitor& each);
  Result<std::int64_t> Count(const wire::Kind& kind);

 private:
  RestoreStaging() = default;
  std::filesystem::path path_;
  std::unique_ptr<database::Pool> pool_;
  std::unique_ptr<database::Tx> tx_;
  int kind_place_ = 0;
  std::int64_t seq_ = 0;
};

}  // namespace norvessa::sync
