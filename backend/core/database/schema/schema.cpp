/*
 * Serves the embedded schema files as two sets, each built on first use and then kept for the
 * process.
 */
#include "core/database/schema/schema.h"

#include "database_schema_files.h"

namespace norvessa::database::schema {

const sync::FileSet& TableFiles() {
  static const sync::EmbeddedFileSet set(schema_files::All(), "tables");
  return set;
}

const sync::FileSet& MigrationFiles() {
  static const sync::EmbeddedFileSet set(schema_files::All(), "migrations");
  return set;
}

}  // namespace norvessa::database::schema
