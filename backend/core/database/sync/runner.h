#pragma once

// Brings a database's schema up to date at every start: the migrations first (each once,
// in its own transaction, recorded in `migrations`), then the table files (all of them, in
// one transaction). Both log through the plain log with the "[db]" tag.

#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"
#include "core/database/pool.h"
#include "core/database/sync/file_set.h"

namespace norvessa::database::sync {

Status ApplyMigrations(Pool& pool, const FileSet& migrations);
Status ApplyDatabaseSchema(Pool& pool, const FileSet& tables);

// The steps, exposed for tests.
Status ApplyOneMigration(Pool& pool, const FileSet& migrations, const std::string& name);
Status ExecInTransaction(Pool& pool, std::string_view sql);
// True when a migration's failure means the table files already cover it.
bool CoveredBySchema(const Error& err);
// "012_x.sql" -> {12, "x.sql"}; a name without a decimal prefix -> {-1, the whole name}.
std::pair<long long, std::string> ExtractNumberPrefix(std::string_view name);
// The order in which table files run.
bool TableFileLess(std::string_view a, std::string_view b);

}  // namespace norvessa::database::sync
