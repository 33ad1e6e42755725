#pragma once

// The schema carried in the executable: the table files (the full current schema, safe to
// run again) and the migrations (which bring a database of an earlier release up to it).

#include "core/database/sync/file_set.h"

namespace norvessa::database::schema {

const sync::FileSet& TableFiles();
const sync::FileSet& MigrationFiles();

}  // namespace norvessa::database::schema
